// lzx_demo: decodes the worked example stream of the LZX normal method with
// the codec and shows what came out. Exits 0 when it decodes to "AAAA".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lzx_codec.h"

namespace {

// Block type 2 of length 4: the main tree sends literal 0x41 and a match
// of length 3 at the last position 1, then one spare word of zeros.
const uint8_t kStream[] = {
    0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0xf8, 0x11, 0xfe, 0xa7, 0xff, 0xff, 0x00, 0x11,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x20, 0xff, 0xc0,
    0xff, 0xff, 0xff, 0xff, 0x80, 0xff, 0x00, 0x00,
};
const char kExpected[] = "AAAA";
const uint32_t kExpectedLength = 4;

}  // namespace

int main() {
  uint8_t output[kExpectedLength] = {};
  const uint32_t result = lzx_decompress(kStream, output, sizeof kStream, kExpectedLength);

  std::printf("worked example: %u packed bytes, %u bytes expected\n",
              static_cast<unsigned>(sizeof kStream), static_cast<unsigned>(kExpectedLength));
  std::printf("lzx_decompress returned %u\n", static_cast<unsigned>(result));
  std::printf("decoded bytes:");
  for (uint8_t byte : output) std::printf(" %02x", byte);
  std::printf("  \"");
  for (uint8_t byte : output) std::putchar(byte >= 0x20 && byte < 0x7f ? byte : '.');
  std::printf("\"\n");

  const bool ok = result == kExpectedLength && std::memcmp(output, kExpected, kExpectedLength) == 0;
  std::printf("%s\n", ok ? "OK: \"AAAA\", as expected" : "FAILED: expected \"AAAA\" and 4");
  return ok ? 0 : 1;
}
