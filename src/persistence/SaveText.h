#pragma once
// How numbers are written as store values and read back: decimal integers, floats in general form with at
// most 7 significant digits and "." as the point. Unparsable text reads as 0.
#include <cstdint>
#include <string>
#include <string_view>

namespace SaveText {

std::string FromInt(int32_t value);
std::string FromFloat(float value);
// 0 unless the whole text (blanks around it allowed) is a number in range.
int32_t ToInt(std::string_view text);
float ToFloat(std::string_view text);

}  // namespace SaveText
