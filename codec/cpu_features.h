/*
 * cpu_features.h - what the processor offers beyond the build's baseline
 *
 * The codec and the CRC keep a second copy of their hottest loops built
 * for newer x86 instructions (BMI2's shifts that take any register and
 * leave the flags alone; PCLMULQDQ's carry-less multiply), and pick one
 * per call from what the processor reports. The 32-bit module for the
 * player runs on whatever machine the user has, so nothing here may be
 * assumed at build time. Asked once with CPUID and kept: asking again
 * would cost more than the work it chooses for (CPUID traps in a virtual
 * machine).
 */
#ifndef LZX_CPU_FEATURES_H
#define LZX_CPU_FEATURES_H

#include <stdint.h>

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LZX_X86 1
#include <cpuid.h>
#else
#define LZX_X86 0
#endif

namespace lzx {

constexpr uint32_t CPU_PCLMUL = 1;  // PCLMULQDQ and SSE4.1
constexpr uint32_t CPU_BMI2 = 2;    // BMI2 and SSE2
constexpr uint32_t CPU_ASKED = 1u << 31;

inline uint32_t cpu_features()
{
    // Two threads asking at once both find the same answer.
    static std::atomic<uint32_t> known{0};
    uint32_t features = known.load(std::memory_order_relaxed);
    if (features != 0)
        return features;
    features = CPU_ASKED;
#if LZX_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
        (ecx & bit_SSE4_1) != 0)
        features |= CPU_PCLMUL;
    // Every processor with BMI2 has SSE2, which the 32-bit build's BMI2
    // copies also use; asked all the same.
    const bool sse2 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
    if (sse2 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_BMI2) != 0)
        features |= CPU_BMI2;
#endif
    known.store(features, std::memory_order_relaxed);
    return features;
}

} // namespace lzx

#endif
