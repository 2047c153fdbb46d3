// Colours (see colour.h): conversions in single precision, bytes truncated (after a tolerance for float
// error, so bytes -> HSB or HSL -> bytes gives the same bytes back), and ClsColour's two views of one
// colour kept in step.
#include "colour.h"

#include "log.h"

#include <algorithm>
#include <cmath>

namespace {
// Channel movements ease out like every other motion of the interface.
constexpr AnimationType s_channel_type = AnimationExponentialOut;
constexpr double s_channel_base = 1.2;

unsigned char ToByte(double value) { return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0)); }

// A level computed from bytes comes back a few float steps below the byte it came from (0.99999 x 255),
// so it is truncated only after this tolerance: a true fraction of a level still truncates.
constexpr double s_level_tolerance = 1e-3;

unsigned char UnitToByte(float unit) { return ToByte(static_cast<double>(unit) * 255.0 + s_level_tolerance); }

// The levels of a conversion as bytes. Levels that are not numbers (from an input that was not finite, or
// one so large that the arithmetic overflowed) have no byte: the colour becomes black, with an assertion line.
void LevelsToBytes(const float inputs[3], const float levels[3], unsigned char& r, unsigned char& g, unsigned char& b)
{
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(inputs[i]) || !std::isfinite(levels[i])) {
            Assert("std::isfinite(level)", "colour.cpp", __LINE__);
            r = g = b = 0;
            return;
        }
    }
    r = UnitToByte(levels[0]), g = UnitToByte(levels[1]), b = UnitToByte(levels[2]);
}

// The part of the colour that the hue decides: chroma and the intermediate component x placed by the
// sextant of the hue, then lifted by m (what brightness or lightness adds to every component).
void HueToRGB(float h, float chroma, float m, float& r, float& g, float& b)
{
    // A hue turned below 0 or past 360 (moveHueAngle keeps the sign of the sum) is the same angle.
    h = std::fmod(h, 360.0f);
    if (h < 0)
        h += 360.0f;
    float x = chroma * (1 - std::fabs(std::fmod(h / 60, 2.0f) - 1));
    if (h < 60) {
        r = chroma, g = x, b = 0;
    } else if (h < 120) {
        r = x, g = chroma, b = 0;
    } else if (h < 180) {
        r = 0, g = chroma, b = x;
    } else if (h < 240) {
        r = 0, g = x, b = chroma;
    } else if (h < 300) {
        r = x, g = 0, b = chroma;
    } else {
        r = chroma, g = 0, b = x;
    }
    r += m;
    g += m;
    b += m;
}
} // namespace

void RGBtoHSB(float r, float g, float b, float& h, float& s, float& v)
{
    v = std::max({r, g, b});
    float delta = v - std::min({r, g, b});
    if (delta < 0.00001f || v == 0) {
        s = 0;
        return;
    }
    s = delta / v;
    if (r == v)
        h = 60 * ((g - b) / delta);
    else if (g == v)
        h = 60 * ((b - r) / delta + 2);
    else
        h = 60 * ((r - g) / delta + 4);
    if (h < 0)
        h += 360;
}

void RGBtoHSB(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v)
{
    RGBtoHSB(r / 255.0f, g / 255.0f, b / 255.0f, h, s, v);
}

void HSBtoRGB(float h, float s, float v, float& r, float& g, float& b)
{
    float chroma = v * s;
    HueToRGB(h, chroma, v - chroma, r, g, b);
}

void HSBtoRGB(float h, float s, float v, unsigned char& r, unsigned char& g, unsigned char& b)
{
    float inputs[3] = {h, s, v}, levels[3];
    HSBtoRGB(h, s, v, levels[0], levels[1], levels[2]);
    LevelsToBytes(inputs, levels, r, g, b);
}

void HSLtoRGB(float h, float s, float l, float& r, float& g, float& b)
{
    float chroma = (1 - std::fabs(2 * l - 1)) * s;
    HueToRGB(h, chroma, l - chroma / 2, r, g, b);
}

void HSLtoRGB(float h, float s, float l, unsigned char& r, unsigned char& g, unsigned char& b)
{
    float inputs[3] = {h, s, l}, levels[3];
    HSLtoRGB(h, s, l, levels[0], levels[1], levels[2]);
    LevelsToBytes(inputs, levels, r, g, b);
}

void HSBtoHSL(float h, float s, float v, float& h2, float& s2, float& l)
{
    h2 = h;
    l = v * (1 - s / 2);
    s2 = (l == 0 || l == 1) ? 0 : (v - l) / std::min(l, 1 - l);
}

void HSLtoHSB(float h, float s, float l, float& h2, float& s2, float& v)
{
    h2 = h;
    v = l + s * std::min(l, 1 - l);
    s2 = v == 0 ? 0 : 2 * (1 - l / v);
}

ClsColour::ClsColour(float hue, float saturation, float brightness)
    : m_hue(hue), m_saturation(saturation), m_brightness(brightness)
{
    setRGBfromHSB(0);
}

ClsColour::ClsColour(unsigned char red, unsigned char green, unsigned char blue)
    : m_red(red, 0), m_green(green, 0), m_blue(blue, 0), m_set(true)
{
    setHSBfromRGB();
}

ClsColour::ClsColour(colourRGB const& rgb) : ClsColour(rgb.red, rgb.green, rgb.blue) {}

void ClsColour::setRGBfromHSB(int ms)
{
    unsigned char rgb[3];
    HSBtoRGB(m_hue, m_saturation, m_brightness, rgb[0], rgb[1], rgb[2]);
    ClsAnimatedValue* channels[3] = {&m_red, &m_green, &m_blue};
    for (int i = 0; i < 3; i++) {
        if (ms > 0)
            channels[i]->AddAnimation(rgb[i], ms, s_channel_type, s_channel_base);
        else
            channels[i]->SetCurrentValue(rgb[i]);
    }
    m_set = true;
}

void ClsColour::setHSBfromRGB()
{
    RGBtoHSB(ToByte(m_red.FinalValue()), ToByte(m_green.FinalValue()), ToByte(m_blue.FinalValue()), m_hue,
             m_saturation, m_brightness);
}

void ClsColour::setColour(ClsColour const& other, int ms)
{
    setHSB(other.m_hue, other.m_saturation, other.m_brightness, ms);
}

void ClsColour::setHSB(float hue, float saturation, float brightness, int ms)
{
    m_hue = hue;
    m_saturation = saturation;
    m_brightness = brightness;
    setRGBfromHSB(ms);
}

void ClsColour::setHSL(float hue, float saturation, float lightness, int ms)
{
    HSLtoHSB(hue, saturation, lightness, m_hue, m_saturation, m_brightness);
    setRGBfromHSB(ms);
}

void ClsColour::setRGB(unsigned char red, unsigned char green, unsigned char blue, int ms)
{
    m_red.AddAnimation(red, ms, s_channel_type, s_channel_base);
    m_green.AddAnimation(green, ms, s_channel_type, s_channel_base);
    m_blue.AddAnimation(blue, ms, s_channel_type, s_channel_base);
    setHSBfromRGB();
    m_set = true;
}

ClsColour::operator colourRGB() const
{
    return {ToByte(m_red.CurrentValue()), ToByte(m_green.CurrentValue()), ToByte(m_blue.CurrentValue())};
}

void ClsColour::getRGB(unsigned char& red, unsigned char& green, unsigned char& blue) const
{
    colourRGB rgb = *this;
    red = rgb.red, green = rgb.green, blue = rgb.blue;
}

void ClsColour::getHSB(float& hue, float& saturation, float& brightness) const
{
    hue = m_hue, saturation = m_saturation, brightness = m_brightness;
}

void ClsColour::getHSL(float& hue, float& saturation, float& lightness) const
{
    HSBtoHSL(m_hue, m_saturation, m_brightness, hue, saturation, lightness);
}

bool ClsColour::operator==(ClsColour const& other) const
{
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue;
}

bool ClsColour::DoAnimation()
{
    bool red = m_red.DoAnimation();
    bool green = m_green.DoAnimation();
    bool blue = m_blue.DoAnimation();
    return red || green || blue;
}

void ClsColour::makeLighter(float amount, int ms)
{
    m_brightness = std::min(1.0f, m_brightness + amount);
    setRGBfromHSB(ms);
}

void ClsColour::makeDarker(float amount, int ms)
{
    m_brightness = std::max(0.0f, m_brightness - amount);
    setRGBfromHSB(ms);
}

void ClsColour::makeContrast(float amount, int ms)
{
    if (m_brightness >= 0.5f)
        makeDarker(amount, ms);
    else
        makeLighter(amount, ms);
}

void ClsColour::moveHueAngle(float angle, int ms)
{
    m_hue = std::fmod(m_hue + angle, 360.0f);
    setRGBfromHSB(ms);
}

ClsColour ClsColour::lighter(float amount, int ms) const
{
    ClsColour copy(*this);
    copy.makeLighter(amount, ms);
    return copy;
}

ClsColour ClsColour::darker(float amount, int ms) const
{
    ClsColour copy(*this);
    copy.makeDarker(amount, ms);
    return copy;
}

ClsColour ClsColour::contrast(float amount, int ms) const
{
    ClsColour copy(*this);
    copy.makeContrast(amount, ms);
    return copy;
}

ClsColour ClsColour::hueAngle(float angle, int ms) const
{
    ClsColour copy(*this);
    copy.moveHueAngle(angle, ms);
    return copy;
}
