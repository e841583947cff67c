// The folder of the program's data files ("logo.png", the default filler).
#pragma once

#include <string>

namespace velmora {

// Absolute folder of the running executable; empty when the executable's
// path cannot be read. The program is not shipped as a self-unpacking
// package, so there is no other folder to prefer.
std::string _resource_dir();

}  // namespace velmora
