// The x86 byte-mask and byte-shuffle builtins that the vector steps name,
// written with WebAssembly SIMD, so that the same steps build for the
// browser. Given to every file of the module by the build (-include). The
// 32-byte forms only let the wide steps compile: the module never runs them.
#pragma once
#include <wasm_simd128.h>

namespace wasm_builtins {
using Chars16 = char __attribute__((vector_size(16)));
using Chars32 = char __attribute__((vector_size(32)));

inline v128_t toV128(Chars16 v)
{
    v128_t r;
    __builtin_memcpy(&r, &v, 16);
    return r;
}
inline Chars16 fromV128(v128_t v)
{
    Chars16 r;
    __builtin_memcpy(&r, &v, 16);
    return r;
}
inline Chars16 half(Chars32 v, int which)
{
    Chars16 r;
    __builtin_memcpy(&r, reinterpret_cast<const char*>(&v) + 16 * which, 16);
    return r;
}
inline Chars32 joined(Chars16 low, Chars16 high)
{
    Chars32 r;
    __builtin_memcpy(&r, &low, 16);
    __builtin_memcpy(reinterpret_cast<char*>(&r) + 16, &high, 16);
    return r;
}
// pshufb: a byte with bit 7 set gives 0, else the byte at its low four bits.
inline Chars16 shuffle16(Chars16 table, Chars16 order)
{
    return fromV128(wasm_i8x16_swizzle(toV128(table), wasm_v128_and(toV128(order), wasm_i8x16_splat(0x8F))));
}
} // namespace wasm_builtins

inline int __builtin_ia32_pmovmskb128(wasm_builtins::Chars16 v)
{
    return static_cast<int>(wasm_i8x16_bitmask(wasm_builtins::toV128(v)));
}
inline int __builtin_ia32_pmovmskb256(wasm_builtins::Chars32 v)
{
    using namespace wasm_builtins;
    return static_cast<int>(static_cast<unsigned>(__builtin_ia32_pmovmskb128(half(v, 0)))
                            | static_cast<unsigned>(__builtin_ia32_pmovmskb128(half(v, 1))) << 16);
}
inline wasm_builtins::Chars16 __builtin_ia32_pshufb128(wasm_builtins::Chars16 table, wasm_builtins::Chars16 order)
{
    return wasm_builtins::shuffle16(table, order);
}
inline wasm_builtins::Chars32 __builtin_ia32_pshufb256(wasm_builtins::Chars32 table, wasm_builtins::Chars32 order)
{
    using namespace wasm_builtins;
    return joined(shuffle16(half(table, 0), half(order, 0)), shuffle16(half(table, 1), half(order, 1)));
}
