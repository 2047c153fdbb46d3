// Where the application's resource files (interface fonts, icons) are: next to the executable in a
// build tree, or under the install prefix's share folder.
#pragma once

#include "string2.h"

// The first of <executable's folder>/resources/, <executable's folder>/../resources/ and
// <executable's folder>/../share/velmora/ that holds "inter-regular.ttf", with a trailing "/"; empty
// when none does. Any thread; reads the file system.
ClsString FindResourceFolder();
