/*
 * Builds the brand icon. brand_icon_rgba scales the square brand picture to a requested size by
 * area averaging: each source pixel is weighted by how much of it falls in a target cell and by
 * its alpha. brand_icon_file makes one such image for each entry of kBrandIconSizes, turns each
 * into a BMP body with bmp_entry, and packs them into an ICO file. The directory records and the
 * image bodies are written in the same order, and each record's offset points at its body.
 */
#include "app/ui/brand_icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kantar {
namespace {

// Writes the value little-endian, which is the byte order used by ICO and BMP fields.
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit mask (set where the
// pixel is fully transparent), each mask row padded to 4 bytes.
std::vector<std::uint8_t> bmp_entry(int size, const std::vector<std::uint8_t>& rgba) {
    const auto n = static_cast<std::size_t>(size);
    // Bits per row rounded up to whole 32-bit words, in bytes: a size of 48 gives (48 + 31) / 32 *
    // 4 = 8 bytes.
    const std::size_t mask_row = (n + 31) / 32 * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));  // colour and mask stacked
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    // Image byte count is the colour data plus the mask; for size 16 that is 16*16*4 + 4*16 =
    // 1088.
    put32(out, static_cast<std::uint32_t>(n * n * 4 + mask_row * n));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    // Rows go from last to first because BMP rows are stored bottom-up; `row-- > 0` stops after
    // row 0 without the unsigned index wrapping.
    for (std::size_t row = n; row-- > 0;)
        for (std::size_t x = 0; x < n; ++x) {
            const std::uint8_t* p = &rgba[(row * n + x) * 4];
            // Swaps red and blue to get BGRA.
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    for (std::size_t row = n; row-- > 0;) {
        std::vector<std::uint8_t> bits(mask_row, 0);
        for (std::size_t x = 0; x < n; ++x)
            if (rgba[(row * n + x) * 4 + 3] == 0) bits[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> brand_icon_rgba(int size) {
    const auto picture = brand_picture_rgba();
    if (size == kBrandPictureSize) return {picture.begin(), picture.end()};
    // Source pixels per target pixel. For example, with a step of 1.5, target cell 1 spans [1.5,
    // 3): source column 1 counts 0.5 and column 2 counts 1.0.
    const double step = static_cast<double>(kBrandPictureSize) / size;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    // How much of source column (or row) `s` lies in target cell `t`.
    auto overlap = [step](int t, int s) {
        const double lo = std::max(t * step, static_cast<double>(s));
        const double hi = std::min((t + 1) * step, static_cast<double>(s + 1));
        return std::max(0.0, hi - lo);
    };
    for (int ty = 0; ty < size; ++ty)
        for (int tx = 0; tx < size; ++tx) {
            double r = 0, g = 0, b = 0, a = 0, area = 0;
            // Covers every source pixel that lies even partly under the cell, clamped so that ceil
            // never indexes past the picture.
            const int y0 = static_cast<int>(ty * step), y1 = std::min(kBrandPictureSize, static_cast<int>(std::ceil((ty + 1) * step)));
            const int x0 = static_cast<int>(tx * step), x1 = std::min(kBrandPictureSize, static_cast<int>(std::ceil((tx + 1) * step)));
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const double w = overlap(ty, sy) * overlap(tx, sx);
                    const std::uint8_t* p =
                        &picture[(static_cast<std::size_t>(sy) * kBrandPictureSize + static_cast<std::size_t>(sx)) * 4];
                    const double alpha = p[3] / 255.0;
                    // Colour is weighted by alpha so that transparent pixels add no colour at the
                    // edges; dividing by `a` below removes that weighting again.
                    r += w * alpha * p[0];
                    g += w * alpha * p[1];
                    b += w * alpha * p[2];
                    a += w * alpha;
                    area += w;
                }
            std::uint8_t* q = &out[(static_cast<std::size_t>(ty) * static_cast<std::size_t>(size) +
                                    static_cast<std::size_t>(tx)) * 4];
            auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
            // A cell with no opaque coverage gets zero colour.
            q[0] = a > 0 ? byte(r / a) : 0;
            q[1] = a > 0 ? byte(g / a) : 0;
            q[2] = a > 0 ? byte(b / a) : 0;
            // Alpha is the mean opacity over the covered area.
            q[3] = byte(255.0 * a / area);
        }
    return out;
}

std::vector<std::uint8_t> brand_icon_file() {
    std::vector<std::vector<std::uint8_t>> entries;
    for (int size : kBrandIconSizes) entries.push_back(bmp_entry(size, brand_icon_rgba(size)));
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(entries.size()));
    // The first image body starts after the 6-byte header and 16 bytes for each directory record.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int size = kBrandIconSizes[i];
        // A width or height byte of 0 stands for 256 in ICO.
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(entries[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(entries[i].size());
    }
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

}  // namespace kantar
