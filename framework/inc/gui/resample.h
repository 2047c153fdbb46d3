// Pixel-array algorithms on plain byte arrays, without surfaces: fixed-point resampling of 4-byte
// pixels, and a Gaussian blur approximated by three box blurs (text shadows, soft edges).
// Images are rows without gaps: w bytes per row for one channel, 4 × w for four (bytes 0-2 red, green,
// blue). All run on the caller's thread, keep no state, lock nothing and allocate only the small tables
// noted below. Sizes below 1 or null buffers make a call do nothing.
#pragma once

// Resamples the w1 × h1 image src into the w2 × h2 image dst: bilinear interpolation when it grows in
// both directions, area averaging otherwise. Positions are fixed point with 8 fractional bits. Reads
// bytes 0-2 of each pixel and writes 0 into byte 3 of every output pixel. Allocates a table of column
// positions and up to three rows of sums per call. A side longer than 8388607 pixels (where the fixed-point
// positions would overflow) makes the call do nothing.
void Resize_HQ_4ch(unsigned char* src, int w1, int h1, unsigned char* dst, int w2, int h2);

// Fills sizes[0 .. n-1] with the odd box widths whose successive application best approximates a
// Gaussian blur of deviation sigma (the smaller widths first).
void boxesForGauss(double sigma, double* sizes, int n);

// One box pass of radius r (a whole number) along each row (H) or column (T) from src into dst.
// Pixels beyond either end count as copies of the end pixel. Cost does not depend on r.
void boxBlurHMono(unsigned char* src, unsigned char* dst, int w, int h, double r);
void boxBlurTMono(unsigned char* src, unsigned char* dst, int w, int h, double r);
// A box blur of radius r: the result is in dst and src is overwritten.
void boxBlurMono(unsigned char* src, unsigned char* dst, int w, int h, double r);
// Three box blurs sized by boxesForGauss(sigma, 3): the result is in buf2 and buf is overwritten.
void gaussianBlurMono(unsigned char* buf, unsigned char* buf2, int w, int h, double sigma);

// The same for 4 bytes per pixel, each byte blurred on its own.
void boxBlurH(unsigned char* src, unsigned char* dst, int w, int h, double r);
void boxBlurT(unsigned char* src, unsigned char* dst, int w, int h, double r);
void boxBlur(unsigned char* src, unsigned char* dst, int w, int h, double r);
void gaussianBlur(unsigned char* buf, unsigned char* buf2, int w, int h, double sigma);
