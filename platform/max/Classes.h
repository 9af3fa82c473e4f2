// The class tables: box classes by name space, Jitter classes, and the host's built-ins.
#pragma once

#include "platform/max/Objects.h"

#include <cstdarg>

namespace kxhost {

// A new class record, kept for the life of the process.
ClassRecord* makeClass(t_symbol* name, TypedFunction mnew, method mfree, long size,
                       std::vector<short> types, bool jitter);

// Reads a 0-terminated list of argument types.
std::vector<short> readTypes(va_list args);

// A method registered by code: with no argument type or one of A_LONG, A_FLOAT, A_SYM,
// A_GIMME and A_CANT, the kinds the host has a signature for. Others are refused with an
// error naming `call`.
t_max_err addCodeMethod(const char* call, ClassRecord* cls, method fn, t_symbol* name,
                        std::vector<short> types);

t_max_err addMethod(ClassRecord* cls, TypedFunction fn, t_symbol* name, std::vector<short> types,
                    void* failure = nullptr);
t_max_err addAttribute(ClassRecord* cls, t_object* attr);
t_max_err registerClass(t_symbol* nameSpace, ClassRecord* cls);
ClassRecord* findClass(t_symbol* nameSpace, t_symbol* name);

// The standard matrix-operator messages of a mop-wrapped box class that its flags do not
// claim for the class itself: each posts "kxhost: not simulated" when called.
void addUnsimulatedMopMethods(ClassRecord* cls, long flags);

// Defines the built-in Jitter classes once (matrices, mop, anim node, dictionaries).
void ensureBuiltins();
void registerMatrixClass();
void registerMopClasses();
void registerAnimNodeClass();
void registerDictionaryClass();

} // namespace kxhost
