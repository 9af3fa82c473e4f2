// Interned symbols: one per text for the life of the process, from any thread.
#include "platform/max/MaxApi.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Interned {
    std::string text;
    t_symbol symbol{};
};

class SymbolTable {
public:
    t_symbol* intern(std::string_view text)
    {
        std::scoped_lock lock(mutex_);
        return internLocked(text);
    }

    // A symbol no earlier call returned and no text already interned had.
    t_symbol* unique()
    {
        std::scoped_lock lock(mutex_);
        for (;;) {
            char text[32];
            std::snprintf(text, sizeof text, "u%09llu", ++uniqueCounter_);
            if (!table_.contains(text))
                return internLocked(text);
        }
    }

private:
    t_symbol* internLocked(std::string_view text)
    {
        auto found = table_.find(std::string(text));
        if (found != table_.end())
            return &found->second->symbol;
        auto entry = std::make_unique<Interned>();
        entry->text = std::string(text);
        entry->symbol.s_name = entry->text.data();
        t_symbol* symbol = &entry->symbol;
        table_.emplace(entry->text, std::move(entry));
        return symbol;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Interned>> table_;
    unsigned long long uniqueCounter_ = 0;
};

SymbolTable& symbols()
{
    // Made by the first gensym, so it is destroyed after everything that could still read it.
    static SymbolTable table;
    return table;
}

} // namespace

extern "C" t_symbol* gensym(const char* s)
{
    return symbols().intern(s ? std::string_view(s) : std::string_view());
}

extern "C" t_symbol* symbol_unique(void)
{
    return symbols().unique();
}

extern "C" t_common_symbols_table* common_symbols_gettable(void)
{
    static t_common_symbols_table table{
#define KXHOST_SYMBOL_MAKE(id, text) gensym(text),
        KXHOST_MAX_SYMBOLS(KXHOST_SYMBOL_MAKE)
#undef KXHOST_SYMBOL_MAKE
    };
    return &table;
}

// Made while the host library loads, before anything that links it runs.
extern "C" {
#define KXHOST_JIT_SYMBOL_DEFINE(id, text) t_symbol* _jit_sym_##id = gensym(text);
KXHOST_JIT_SYMBOLS(KXHOST_JIT_SYMBOL_DEFINE)
#undef KXHOST_JIT_SYMBOL_DEFINE
}
