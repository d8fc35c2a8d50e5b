// Number formatting that never consults the C or C++ locale: "." is always
// the decimal mark and no digit grouping is inserted. Each helper produces
// what the named printf conversion gives in the "C" locale.
#pragma once

#include <cstdint>
#include <string>

namespace quelvo {

// "%.<decimals>f"
std::string fixedDecimal(double value, int decimals);

// "%+.<decimals>f": "+" in front of everything that is not negative.
std::string signedFixedDecimal(double value, int decimals);

// "%d" for any 64-bit value.
std::string integerText(std::int64_t value);

// The shortest decimal that reads back to the same double, always in plain
// positional form and with at least one digit after the point: 0 -> "0.0",
// 135.5 -> "135.5", 1e20 -> "100000000000000000000.0".
std::string shortestDecimal(double value);

}  // namespace quelvo
