// The file-system layer of the support library, for paths held as wide text with '/' as the only
// separator: path arithmetic and conversion (pathText.h), the standard directories
// (pathStandardDirectories.h), tests, files and links (pathFiles.h), directories and trees
// (pathDirectories.h) and the pattern search (FindFiles.h). Most operations refuse relative paths.
// Every system call is repeated while it is interrupted by a signal, except close.
#pragma once

#include "vq/zel/osdep/FindFiles.h"
#include "vq/zel/osdep/pathDirectories.h"
#include "vq/zel/osdep/pathFiles.h"
#include "vq/zel/osdep/pathStandardDirectories.h"
#include "vq/zel/osdep/pathText.h"
