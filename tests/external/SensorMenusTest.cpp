// The menus of the camera settings and the driver's own numbers for the same choices.
#include "sensor/MenuTables.h"
#include "sensor/SensorTypes.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Every entry of the table, offered or not, by key.
template <class Table>
const typename Table::value_type* entryOf(const Table& table, std::string_view key)
{
    // A linear scan that returns the first entry whose key matches, so with duplicate keys only
    // the first would be checked.
    for (const auto& entry : table)
        if (entry.key == key)
            return &entry;
    // Null when no entry has the key; the caller asserts on it.
    return nullptr;
}

template <class Table, class Enum>
void expectDriverNumbers(const Table& table, const std::vector<std::pair<const char*, Enum>>& choices)
{
    // The size check makes the listed choices the whole table: an extra entry fails even when
    // every listed key is found.
    EXPECT_EQ(table.size(), choices.size());
    for (const auto& [key, value] : choices) {
        const auto* entry = entryOf(table, key);
        // ASSERT ends only this helper, so the remaining keys of this table are skipped but the
        // next table is still checked.
        ASSERT_NE(entry, nullptr) << key;
        // The enumerator is cast to int to compare with the entry's value.
        EXPECT_EQ(entry->value, static_cast<int>(value)) << key;
    }
}

TEST(SensorMenus, MenuValuesAreTheDriversNumbers)
{
    using kx::Sensor::AlignData;
    using kx::Sensor::RotateMethod;
    expectDriverNumbers(kx::Sensor::alignTable, std::vector<std::pair<const char*, AlignData>>{
                                                    {"off", AlignData::off},
                                                    {"depth", AlignData::depth},
                                                    {"color", AlignData::color},
                                                    {"colorcpu", AlignData::colorcpu},
                                                });
    expectDriverNumbers(kx::Sensor::rotateMethodTable, std::vector<std::pair<const char*, RotateMethod>>{
                                                           {"off", RotateMethod::off},
                                                           {"elevation", RotateMethod::elevation},
                                                           {"gravity", RotateMethod::gravity},
                                                       });
}

} // namespace
