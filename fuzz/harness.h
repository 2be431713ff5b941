// One fuzz input handled the way the driver handles one file, in a scratch
// working directory, and judged from the outside. Shared by the libFuzzer
// target and the ordinary test suite, which replays the seeds and every
// input that once broke an invariant.
//
// An input is one control byte followed by the file's bytes. The control
// byte sets the looked-up size Z against the image length L: 0 is Z = L,
// 1 to 127 add that much (the file shrank after its size was taken), 128 to
// 254 take 1 to 127 off (it grew), 255 adds 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tamsel::fuzz {

// Returns Z for the control byte and the image length.
std::uint64_t looked_up_size(std::uint8_t control, std::uint64_t length);

// Handles one input in the scratch directory, which it empties first, and
// returns the first broken invariant with the output that broke it; empty
// when all hold. Raises nothing that the tool does not raise.
std::string handle(const std::uint8_t* data, std::size_t size);

}  // namespace tamsel::fuzz
