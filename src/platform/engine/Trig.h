#pragma once
// Sine, cosine and arctangent that give the same bits on every platform.
//
// The C library's sinf, cosf and atan2f differ between libraries and releases in the last bit, and every device
// simulates the whole match, so the rules and the transforms use these instead. Each is computed in double
// precision with additions, multiplications, divisions and square roots only (every one of them rounded
// exactly as IEEE 754 says), then rounded once to float: the result is the float nearest the true value on
// all the arguments the game uses (the tests check every 16-bit angle), and the same bits wherever the build
// keeps float arithmetic in the guarded mode (no contraction, no fast math, no extended precision).
namespace engine::trig {

// Sine and cosine of an angle in radians. Arguments beyond +-2^19 are first reduced by an exact remainder of
// the double nearest 2 pi: still the same bits everywhere, no longer the nearest float to the true value.
// NaN and infinities give NaN.
float Sin(float radian);
float Cos(float radian);

// The angle of the point (x, y) in radians, -pi..pi, with the C library's rules for zeros, infinities and NaN.
float Atan2(float y, float x);

}  // namespace engine::trig
