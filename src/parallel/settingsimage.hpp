// The settings as text: one line "name=value" per setting, in the order of
// the settings record. A checkpoint keeps the image of the run that wrote
// it, so that a resumed run can tell which setting differs; the processes
// of a run over several ranks receive the settings that rank 0 settled as
// an image.
#pragma once

#include <string>

#include "base/settings.hpp"

namespace kw {

// Every setting of s. With forcheckpoint, only those that decide what the
// run computes and writes: the number of threads, the parameter file's name
// and the wait at the exit are left out.
std::string settingsimage(const Settings& s, bool forcheckpoint);

// Sets the settings of s named in image to their values there.
void readsettingsimage(const std::string& image, Settings& s);

// The first setting whose value differs between two images, as
// "name: a instead of b" with the values of was and now; empty when none
// differs.
std::string firstdifference(const std::string& was, const std::string& now);

}  // namespace kw
