// The voting schemes of the puzzling step.
#pragma once

namespace kw {

constexpr int NUMVOTINGSCHEMES = 12;

// The name of voting scheme 1..12; any other scheme is an internal error (VOT1).
const char* voting_string(int scheme);

}  // namespace kw
