#pragma once
// A baseline JPEG writer: JFIF 1.02, three components Y, Cb and Cr sampled 1 x 1, the example
// quantisation tables of the JPEG standard scaled by quality, and its example Huffman tables.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace talvoro::read {

// The quantisation table (natural order) for a quality clamped to 1..100: 0 luminance,
// 1 chrominance.
std::vector<std::uint8_t> jpeg_quant_table(int table, std::int64_t quality);

// RGB rows packed; a side of 0 or above 65,535 is refused with the encoder's message.
tl::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::int64_t quality);

}  // namespace talvoro::read
