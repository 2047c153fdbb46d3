// The view framework's colour: hue, saturation and brightness for theme arithmetic (a little darker,
// the opposite hue) kept beside three animated red, green and blue channels, so a colour change fades
// on the render thread like any other animated value. HSB is the master: every HSB change becomes
// channel targets, every channel change refreshes HSB from the channels' final bytes.
// Floats are 0..1 except hue, in degrees 0..360; byte forms are 0..255.
#pragma once

#include "animatedValue.h"
#include "colourRGB.h"

// A value class owned by one thread at a time (theme and view colours by the application thread,
// copies in draw items by the render thread). Setting a colour over a duration may allocate.
class ClsColour {
public:
    ClsColour() = default;  // all 0 and not set
    ClsColour(float hue, float saturation, float brightness);
    ClsColour(unsigned char red, unsigned char green, unsigned char blue);  // a grey gets hue 0
    ClsColour(colourRGB const& rgb);

    // ms is the duration of the channel animation; 0 sets the channels at once.
    void setRGBfromHSB(int ms);
    void setHSBfromRGB();  // from the channels' final values, each truncated to a byte
    void setColour(ClsColour const& other, int ms);
    void setHSB(float hue, float saturation, float brightness, int ms);
    void setHSL(float hue, float saturation, float lightness, int ms);
    // Moves each channel to its new byte over ms; with ms = 0 the change shows from the next DoAnimation.
    void setRGB(unsigned char red, unsigned char green, unsigned char blue, int ms);

    operator colourRGB() const;  // the channels' current values, each truncated to a byte
    void getRGB(unsigned char& red, unsigned char& green, unsigned char& blue) const;
    void getHSB(float& hue, float& saturation, float& brightness) const;
    void getHSL(float& hue, float& saturation, float& lightness) const;
    bool isSet() const { return m_set; }

    bool operator==(ClsColour const& other) const;
    bool operator!=(ClsColour const& other) const { return !(*this == other); }

    // Advances the three channels to now; true when any of them was animating.
    bool DoAnimation();

    // In place, then the channels move to the new HSB over ms.
    void makeLighter(float amount, int ms);   // brightness + amount, at most 1
    void makeDarker(float amount, int ms);    // brightness - amount, at least 0
    void makeContrast(float amount, int ms);  // darker when brightness >= 0.5, else lighter
    void moveHueAngle(float angle, int ms);   // fmod(hue + angle, 360), sign of hue + angle kept
    // The same on a copy; this colour stays as it is.
    ClsColour lighter(float amount, int ms) const;
    ClsColour darker(float amount, int ms) const;
    ClsColour contrast(float amount, int ms) const;
    ClsColour hueAngle(float angle, int ms) const;

private:
    float m_hue = 0;
    float m_saturation = 0;
    float m_brightness = 0;
    ClsAnimatedValue m_red;
    ClsAnimatedValue m_green;
    ClsAnimatedValue m_blue;
    bool m_set = false;
};

// Conversions. Grey input (no chroma, or black) gives saturation 0 and leaves the hue as it was, so a
// colour keeps its hue while desaturated. A hue outside 0..360 is taken modulo 360. The byte forms
// truncate x 255 after allowing for float error (a level within 0.001 below a whole byte is that byte), so
// bytes -> HSB -> bytes and bytes -> HSB -> HSL -> bytes give every colour back unchanged; an input
// that is not finite gives black (0, 0, 0) with an assertion line.
void RGBtoHSB(float r, float g, float b, float& h, float& s, float& v);
void RGBtoHSB(unsigned char r, unsigned char g, unsigned char b, float& h, float& s, float& v);
void HSBtoRGB(float h, float s, float v, float& r, float& g, float& b);
void HSBtoRGB(float h, float s, float v, unsigned char& r, unsigned char& g, unsigned char& b);  // × 255 truncated
void HSLtoRGB(float h, float s, float l, float& r, float& g, float& b);
void HSLtoRGB(float h, float s, float l, unsigned char& r, unsigned char& g, unsigned char& b);  // × 255 truncated
void HSBtoHSL(float h, float s, float v, float& h2, float& s2, float& l);
void HSLtoHSB(float h, float s, float l, float& h2, float& s2, float& v);

// The byte b scaled by the alpha a: (b × (a + 1)) >> 8, so alpha 255 keeps b and alpha 0 gives 0.
inline unsigned char blend(unsigned char a, unsigned char b) { return static_cast<unsigned char>((b * (a + 1)) >> 8); }
