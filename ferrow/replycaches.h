/*
 * Holds the state against which the answer direction is coded: caches picked by enum, the last
 * values that deltas start from, and whole blocks that a later message may repeat. The codec
 * indexes the containers with the enums below, so an enumerator is a position here and not a
 * number from the X protocol. Encoder and decoder must make the same changes in the same order, or
 * a later hit would stand for different bytes at the two ends.
 */
#pragma once

#include "builtonuse.h"
#include "bytecache.h"
#include "pixelcoder.h"
#include "stringcache.h"
#include "stringslot.h"
#include "textcoder.h"
#include "valuecache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The caches of the answer direction (replies, events, errors), held by both ends and moved
// alike. Also where the extension opcodes learnt from QueryExtension replies live, which the
// request codec reads. Neither copied nor moved.
class ReplyCaches final
{
public:
    // Indices into values. CharInfo1 to CharInfo4 must stay consecutive, as the codec reaches them
    // as CharInfo1 + i.
    enum Value : uint16_t {
        ReplySequence,
        EventSequence,
        AttributeVisual,
        AttributeColormap,
        ErrorMinor,
        ColormapNotifyWindow,
        ColormapNotifyColormap,
        ConfigureEvent,
        ConfigureWindow,
        ConfigureAbove,
        ConfigureX,
        ConfigureY,
        ConfigureWidth,
        ConfigureHeight,
        ConfigureBorder,
        CreateParent,
        ExposeWindow,
        ExposeX,
        ExposeY,
        ExposeWidth,
        ExposeHeight,
        ExposeCount,
        FocusWindow,
        MapEvent,
        MapWindow,
        EventTime,
        RootXDiff,
        RootYDiff,
        EventXDiff,
        EventYDiff,
        State,
        EventRoot,
        EventEvent,
        EventChild,
        NoExposureDrawable,
        NoExposureMinor,
        PropertyWindow,
        PropertyAtom,
        Reparent,
        SelectionWindow,
        SelectionAtom,
        Visibility,
        GeometryRoot,
        GeometryX,
        GeometryY,
        GeometryWidth,
        GeometryHeight,
        GeometryBorder,
        InputFocus,
        Keysym,
        PropertyType,
        SelectionOwner,
        AttributeClass,
        BackingPlanes,
        BackingPixel,
        AllEventMasks,
        YourEventMask,
        DoNotPropagate,
        CharInfo0,
        CharInfo1,
        CharInfo2,
        CharInfo3,
        CharInfo4,
        QueryPointerRoot,
        QueryPointerChild,
        TranslateChild,
        TranslateX,
        TranslateY,
        ValueCount
    };

    enum Byte : uint16_t {
        GeometryDepth,
        ErrorCode,
        ErrorMajor,
        ButtonDetail,
        NoExposureMajor,
        KeysymLow,
        PropertyFormat,
        BitGravity,
        WinGravity,
        ByteCount
    };

    // Indices into remembered. PreviousFirstByte is itself used as an index into firstBytes, so it
    // must stay below 256.
    enum Remembered : uint16_t {
        LastSequence,
        LastTimestamp,
        PreviousFirstByte,
        LastCreateWindow,
        LastRootX,
        LastRootY,
        LastKeyPressDetail,
        LastKeysymsPerKeycode,
        ShapeOpcode,
        RenderOpcode,
        RememberedCount
    };

    // Indices into blocks, whose contents are compared as a whole before being coded piece by
    // piece.
    enum Block : uint16_t {
        Keymap,
        KeyboardMapping,
        ModifierMapping,
        ResourceManager,
        Colours,
        BlockCount
    };

    ReplyCaches();
    ReplyCaches(const ReplyCaches &) = delete;
    ReplyCaches &operator=(const ReplyCaches &) = delete;

    bool operator==(const ReplyCaches &other) const;
    // Every cache empty and every remembered value 0, as built.
    void reset();

    // Declared ahead of text, whose coder works on these contexts, so that they are destroyed
    // after it.
    ZeroedTextContexts textContexts;
    std::vector<ValueCache> values;
    std::vector<ByteCache> bytes;
    // Indexed by the first byte of the message before.
    std::array<ByteCache, 256> firstBytes;
    std::unique_ptr<TextCoder> text;
    std::array<uint32_t, RememberedCount> remembered {};
    // Bytes 8 to 30 of the last KeyPress as rebuilt, which a KeyRelease is compared with.
    std::array<uint8_t, 23> lastKeyPress {};
    std::array<StringSlot, BlockCount> blocks;
    StringCache fonts;

    PixelCoder &images() { return m_images.get(); } // GetImage data on the level-4 link

private:
    BuiltOnUse<PixelCoder> m_images;
};
