// Marks a library's own exported functions. A library built with fb_add_glued_module compiles with
// hidden visibility and links with a version script of its export list, so a function is visible
// only when it is both marked here and listed there.
#pragma once

#define FB_EXPORT extern "C" __attribute__((visibility("default")))
