// Pictures for the image workloads of the Ferrow benchmarks, written as XWD files for xwud.
// Both carry a solid marker block at the bottom right, so a benchmark can tell from a screen
// dump when the whole picture has arrived (Xlib sends an image top to bottom).
//   Synthetic: gradients, stripes and a noisy lower half, the kind of picture lossless
//              coders like.
//   Photo: a procedural landscape (sky with clouds, two mountain ridges, a meadow) with
//          fractal texture and sensor noise, which has the statistics of a camera picture:
//          smooth at large scale, noisy in the low bits, no exact repeats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchPictures
{

constexpr uint32_t kMarker = 0x20c040;
constexpr int kMarkerSize = 16;

enum class Kind { Synthetic, Photo };

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row by row
};

namespace Detail
{

inline uint32_t hash(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise in [0, 1), smoothly interpolated between lattice points.
inline double valueNoise(double x, double y, uint32_t seed)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const auto v = [seed](int a, int b) { return double(hash(a, b, seed) & 0xffff) / 65536.0; };
    const double top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
    const double bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Fractal sum of octaves, about [0, 1).
inline double fbm(double x, double y, uint32_t seed, int octaves = 6)
{
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x, y, seed + uint32_t(i) * 101u);
        norm += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / norm;
}

inline double mix(double a, double b, double t) { return a + (b - a) * std::clamp(t, 0.0, 1.0); }

struct Rgb {
    double r, g, b;
};

inline Rgb mix(Rgb a, Rgb b, double t)
{
    return { mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t) };
}

inline uint32_t pack(Rgb c)
{
    const auto channel = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

inline uint32_t synthetic(int x, int y, int width, int height, uint32_t &noise)
{
    noise = noise * 1103515245 + 12345;
    uint32_t p = (uint32_t(x * 255 / width) << 16) | (uint32_t(y * 255 / height) << 8)
        | uint32_t((x + y) % 64 * 4);
    if (y > height / 2)
        p ^= (noise >> 8) & 0x070707;
    return p;
}

inline uint32_t photo(int x, int y, int width, int height, uint32_t &noise)
{
    const double u = double(x) / width, v = double(y) / height;
    const double farRidge = 0.42 - 0.16 * fbm(u * 3, 0.5, 11, 7);
    const double nearRidge = 0.62 - 0.12 * fbm(u * 5 + 9, 1.5, 23, 7);
    Rgb c;
    if (v < farRidge) {
        // Sky: darker blue overhead, hazy near the horizon, soft clouds.
        c = mix(Rgb { 58, 104, 178 }, Rgb { 186, 204, 224 }, v / farRidge);
        const double cloud = fbm(u * 4, v * 9, 37);
        c = mix(c, Rgb { 242, 242, 246 }, (cloud - 0.52) * 3.5);
        c = mix(c, Rgb { 150, 156, 170 }, (fbm(u * 4 + 3, v * 9, 41) - 0.6) * 2 * (cloud > 0.55));
    } else if (v < nearRidge) {
        // Far mountains: bluish grey rock in haze, lit from the left.
        const double rock = fbm(u * 18, v * 18, 53);
        const double light = fbm(u * 6 + 0.05, v * 6, 59) - fbm(u * 6, v * 6, 59);
        c = mix(Rgb { 96, 108, 128 }, Rgb { 150, 158, 172 }, rock + light * 4);
        c = mix(c, Rgb { 176, 190, 208 }, 0.35 - (v - farRidge) * 1.5);
    } else {
        // Meadow: greens and browns, grass strokes that grow coarser towards the viewer.
        const double depth = (v - nearRidge) / (1 - nearRidge);
        const double patch = fbm(u * 6, v * 10, 71);
        const double grass = fbm(u * (60 - 30 * depth) * 3, v * 8, 79, 4);
        c = mix(Rgb { 62, 98, 38 }, Rgb { 128, 142, 60 }, patch * 1.4 - 0.2);
        c = mix(c, Rgb { 30, 52, 22 }, (grass - 0.45) * 2.5);
        c = mix(c, Rgb { 140, 116, 72 }, (fbm(u * 3 + 5, v * 5, 83) - 0.62) * 4);
        c = mix(c, Rgb { 120, 140, 130 }, 0.3 * (1 - depth) - 0.1);
    }
    // Vignette and sensor noise: roughly Gaussian, a few levels per channel.
    const double dx = u - 0.5, dy = v - 0.5;
    const double shade = 1 - 0.35 * (dx * dx + dy * dy);
    double channel[3] = { c.r * shade, c.g * shade, c.b * shade };
    for (double &value : channel) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            noise = noise * 1103515245 + 12345;
            sum += double((noise >> 16) & 0xff) / 255.0 - 0.5;
        }
        value += sum * 5;
    }
    return pack({ channel[0], channel[1], channel[2] });
}

} // namespace Detail

inline Picture make(Kind kind, int width, int height)
{
    Picture p { width, height, std::vector<uint32_t>(size_t(width) * size_t(height)) };
    uint32_t noise = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[size_t(y) * size_t(width) + size_t(x)]
                = x >= width - kMarkerSize && y >= height - kMarkerSize ? kMarker
                : kind == Kind::Photo ? Detail::photo(x, y, width, height, noise)
                                      : Detail::synthetic(x, y, width, height, noise);
    return p;
}

// True when a pixel is close enough to the marker (lossy codings shift it a little).
inline bool nearMarker(uint32_t p)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((p >> shift) & 0xff) - int((kMarker >> shift) & 0xff)) > 40)
            return false;
    return true;
}

// The picture as an XWD file: a ZPixmap of depth 24, 32 bits per pixel, LSB first.
inline bool writeXwd(const std::string &path, const Picture &picture)
{
    const std::string name = "bench";
    const uint32_t width = uint32_t(picture.width), height = uint32_t(picture.height);
    const uint32_t fields[] = { uint32_t(100 + name.size() + 1), 7, 2, 24, width, height, 0, 0,
        32, 0, 32, 32, width * 4, 4, 0xff0000, 0xff00, 0xff, 8, 256, 0, width, height, 0, 0, 0 };
    std::string out;
    for (uint32_t f : fields)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((f >> shift) & 0xff));
    out.append(name).push_back('\0');
    for (uint32_t p : picture.pixels)
        for (int i = 0; i < 4; ++i)
            out.push_back(char((p >> (8 * i)) & 0xff));
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

} // namespace BenchPictures
