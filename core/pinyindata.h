#pragma once
// Constant tables of pinyin initials by GB2312 code.

constexpr int kGb2312Level2Count = 3008;  // rows 56 to 87, 94 columns each

// Entry (row - 56) * 94 + (column - 1): the upper-case initial, or '[' for a radical without a reading.
extern const char kGb2312Level2Initials[kGb2312Level2Count + 1];
