/*
 * Makes the raw sensor images of FVC2002 impressions for match-on-host modules. A COS type's scale
 * row gives the 500-dpi span the sensor covers and its raw patch size. fvcRawImage loads the
 * chosen impression and cuts a window of that span, converted to the database's resolution and
 * shifted for a touch. It averages the window down with resampleByArea and transposes it where the
 * sensor sends it that way. fvcImagesAvailable checks up front that a scale exists and that the
 * database loads.
 */
#include "FvcSensorImages.h"

#include "Fvc2002.h"
#include "Fvc2002Touches.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fpemu {

namespace {

// COS 181 crops its 96 x 112 raw image to 86 x 107 and the algorithm sees
// that crop at about 500 dpi already (107 x 86 after the transpose), so its
// raw patch covers its own size.
constexpr std::array<FvcSensorScale, 4> kScales = {{
    {146, 80, 64, 107, 86, true},     // ZE520: raw 64 x 80
    {181, 112, 96, 112, 96, true},    // ZE520, large image: raw 96 x 112
    {143, 120, 25, 218, 45, false},   // RU528
    {158, 120, 25, 218, 45, false},   // RU528
}};

constexpr int kReferenceDpi = 500;

// Converts a length at 500 dpi to the given dpi, rounding to nearest: 107 at 250 dpi is (26750 +
// 250) / 500 = 54.
int scaled(int pixels500, int dpi) { return (pixels500 * dpi + kReferenceDpi / 2) / kReferenceDpi; }

}  // namespace

const FvcSensorScale* findFvcSensorScale(int cosType) {
    for (const auto& s : kScales)
        if (s.cosType == cosType)
            return &s;
    return nullptr;
}

std::vector<uint8_t> resampleByArea(const std::vector<uint8_t>& pixels, int width, int height, int outWidth,
                                    int outHeight) {
    // Separable: first along rows, then along columns, in double precision.
    auto weights = [](int in, int out) {
        // For each output index the covered input range with the share of
        // each input pixel.
        std::vector<std::vector<std::pair<int, double>>> w(static_cast<size_t>(out));
        // Output o covers inputs [o*step, (o+1)*step). Each share is the overlap length divided by
        // step, so one output's shares add up to 1: for 3 -> 2, output 1 takes input 1 at 0.5/1.5
        // and input 2 at 1/1.5.
        const double step = static_cast<double>(in) / out;
        for (int o = 0; o < out; ++o) {
            const double a = o * step;
            const double b = a + step;
            for (int i = static_cast<int>(std::floor(a)); i < in && i < b; ++i) {
                const double share = std::min<double>(b, i + 1) - std::max<double>(a, i);
                // Drops overlaps that are empty except for floating-point error where an edge
                // falls on a pixel boundary.
                if (share > 1e-12)
                    w[static_cast<size_t>(o)].push_back({i, share / step});
            }
        }
        return w;
    };
    const auto wx = weights(width, outWidth);
    const auto wy = weights(height, outHeight);
    // The row pass keeps doubles, so only the final column pass rounds; rounding after both passes
    // could move a value by one.
    std::vector<double> rows(static_cast<size_t>(height) * outWidth);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < outWidth; ++x) {
            double v = 0;
            for (const auto& [i, share] : wx[static_cast<size_t>(x)])
                v += share * pixels[static_cast<size_t>(y) * width + i];
            rows[static_cast<size_t>(y) * outWidth + x] = v;
        }
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            double v = 0;
            for (const auto& [i, share] : wy[static_cast<size_t>(y)])
                v += share * rows[static_cast<size_t>(i) * outWidth + x];
            // Clamped to 0..255 before rounding to nearest.
            out[static_cast<size_t>(y) * outWidth + x] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    return out;
}

// error must point to a string, as every failure path writes to it without a check. Returns an
// empty vector on failure.
std::vector<uint8_t> fvcRawImage(int db, int cosType, const FingerEvent& event, int touch, std::string* error) {
    const FvcSensorScale* scale = findFvcSensorScale(cosType);
    const fvc2002::Database* d = fvc2002::database(db);
    if (!scale || !d) {
        *error = "no FVC2002 images for COS type " + std::to_string(cosType) + " from database " + std::to_string(db);
        return {};
    }
    // A named impression wins; otherwise touchImpression picks one from the touch count, and only
    // in that case is the window shifted.
    const int impression = event.impression ? event.impression : fvc2002::touchImpression(touch);
    fvc2002::Loaded l = fvc2002::load(db, event.finger, impression);
    if (!l.ok()) {
        *error = l.message;
        return {};
    }
    // The touch offsets are in pixels of a 250-dpi image.
    fvc2002::Point offset{};
    if (!event.impression) {
        const fvc2002::Point step = fvc2002::touchOffset(touch);
        // Touch offsets are in 250-dpi pixels, so they are doubled to 500 dpi and then scaled to
        // the database: a step of 3 becomes 6 in a 500-dpi database.
        offset = {scaled(2 * step.x, d->dpi), scaled(2 * step.y, d->dpi)};
    }
    const int spanW = scaled(scale->spanWidth, d->dpi);
    const int spanH = scaled(scale->spanHeight, d->dpi);
    // A span larger than the impression is refused rather than cut short.
    if (spanW > l.image.width || spanH > l.image.height) {
        *error = "the sensor's window does not fit the impressions of database " + std::to_string(db);
        return {};
    }
    const fvc2002::Image span = fvc2002::window(l.image, spanW, spanH, offset);
    std::vector<uint8_t> patch =
        resampleByArea(span.pixels, span.width, span.height, scale->patchWidth, scale->patchHeight);
    if (!scale->transposed)
        return patch;
    std::vector<uint8_t> raw(patch.size());
    // Writes patch (x, y) at raw row x, column y, so the raw image has patchWidth rows of
    // patchHeight pixels: COS 146 sends 80 rows of 64.
    for (int y = 0; y < scale->patchHeight; ++y)
        for (int x = 0; x < scale->patchWidth; ++x)
            raw[static_cast<size_t>(x) * scale->patchHeight + y] = patch[static_cast<size_t>(y) * scale->patchWidth + x];
    return raw;
}

bool fvcImagesAvailable(int db, int cosType, std::string* error) {
    if (!findFvcSensorScale(cosType)) {
        *error = "the module of COS type " + std::to_string(cosType) + " takes no FVC2002 images";
        return false;
    }
    // Loads only the first finger's impression 1 as a probe; it does not check that the sensor's
    // span fits.
    fvc2002::Loaded l = fvc2002::load(db, fvc2002::kFirstFinger, 1);
    if (!l.ok()) {
        *error = l.message;
        return false;
    }
    return true;
}

}  // namespace fpemu
