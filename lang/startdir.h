// startdir.h - where the programs take their code (drivers, language modules) and the macro
// file from.
//
// Never from the current directory: a folder the user merely works in may hold a *.DBD or a
// US.DLL someone else put there, and loading it runs its code.
#pragma once

#include <string>

// The start-up directory, an absolute path: named when it is not empty (an option); else the
// "DIRECTORY" setting of section "DATAPOP" when it is an absolute path; else the program's own
// folder when it holds a driver (a build tree's dist/); else the installed library folder
// <prefix>/lib/datapop beside the program's <prefix>/bin; else the program's own folder.
std::string StartupDirectory(const std::string &named);

// <prefix>/lib/datapop for a program in <prefix>/bin, when that folder exists; else empty.
std::string InstalledLibraryDirectory();

// The macro file for a start-up directory: DATAPOP.MCR in it, except in the installed library
// folder (not the user's to write), where it lives beside the settings file instead.
std::string MacroFilePathFor(const std::string &startupDir);
