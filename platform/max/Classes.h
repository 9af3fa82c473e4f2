// The class tables: box classes by name space, Jitter classes, and the host's built-ins.
#pragma once

#include "platform/max/Objects.h"

#include <cstdarg>

namespace kxhost {

// A new class record, kept for the life of the process.
ClassRecord* makeClass(t_symbol* name, method mnew, method mfree, long size,
                       std::vector<short> types, bool jitter);

// Reads a 0-terminated list of argument types.
std::vector<short> readTypes(va_list args);

t_max_err addMethod(ClassRecord* cls, method fn, t_symbol* name, std::vector<short> types,
                    void* failure = nullptr);
t_max_err addAttribute(ClassRecord* cls, t_object* attr);
t_max_err registerClass(t_symbol* nameSpace, ClassRecord* cls);
ClassRecord* findClass(t_symbol* nameSpace, t_symbol* name);

// The standard matrix-operator messages of a mop-wrapped box class that its flags do not
// claim for the class itself: each posts "kxhost: not simulated" when called.
void addUnsimulatedMopMethods(ClassRecord* cls, long flags);

// Calls fn(self, words...) with every argument as a pointer-sized integer.
void* callWords(method fn, void* self, long argc, const intptr_t* argv);

// Defines the built-in Jitter classes once (matrices, mop, anim node, dictionaries).
void ensureBuiltins();
void registerMatrixClass();
void registerMopClasses();
void registerAnimNodeClass();
void registerDictionaryClass();

} // namespace kxhost
