// The external's own symbols, made while the library loads.
#pragma once

#include "platform/max/MaxApi.h"

namespace kx::symbols {

// A box whose first creation argument is this symbol gets a fifth matrix outlet for the point
// cloud; any other first argument leaves four.
inline t_symbol* const gldepth = gensym("gldepth");
inline t_symbol* const open = gensym("open");
inline t_symbol* const read = gensym("read");
inline t_symbol* const close = gensym("close");
inline t_symbol* const ports = gensym("ports");
inline t_symbol* const usbidlist = gensym("usbidlist");
inline t_symbol* const idsensor = gensym("idsensor");
inline t_symbol* const onlyplayers = gensym("onlyplayers");
inline t_symbol* const defaultvantleid = gensym("defaultvantleid");
inline t_symbol* const jit_anim_node = gensym("jit_anim_node");
inline t_symbol* const update_node = gensym("update_node");
inline t_symbol* const parentpos = gensym("parentpos");
inline t_symbol* const parentscale = gensym("parentscale");
inline t_symbol* const parentquat = gensym("parentquat");
inline t_symbol* const worldtransform = gensym("worldtransform");
inline t_symbol* const rotate = gensym("rotate");
// Named with a trailing underscore because auto is a C++ keyword; the interned text is still auto,
// the starting value of the hardware setting.
inline t_symbol* const auto_ = gensym("auto");
inline t_symbol* const hardware = gensym("hardware");
inline t_symbol* const accel = gensym("accel");
inline t_symbol* const attr_modified = gensym("attr_modified");
inline t_symbol* const floorout = gensym("floorout");
// Selector of every reply the firmware message sends out of the dump outlet; version and update
// below are the two forms it takes as its first atom.
inline t_symbol* const firmware = gensym("firmware");
inline t_symbol* const version = gensym("version");
inline t_symbol* const update = gensym("update");

} // namespace kx::symbols
