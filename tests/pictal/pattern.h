#pragma once

/* The picture that patternwindow paints inside a window of at most 300 x 255 pixels:
   every pixel differs from its neighbours, so a shifted or scaled capture cannot
   match, and the gradients are smooth, so a printed (JPEG) copy stays close. */
static inline unsigned int pattern_pixel(int x, int y)
{
    const unsigned int r = (unsigned int)(x * 5 / 6) & 0xffu;
    const unsigned int g = (unsigned int)y & 0xffu;
    const unsigned int b = (unsigned int)((x + y) / 2) & 0xffu;
    return (r << 16) | (g << 8) | b;
}

/* The colour of the window's border, which belongs to its outer rectangle. */
#define PATTERN_BORDER_PIXEL 0x00ff00u
