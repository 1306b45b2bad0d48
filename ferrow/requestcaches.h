#pragma once

#include "builtonuse.h"
#include "bytecache.h"
#include "imagecodec.h"
#include "stringslot.h"
#include "textcoder.h"
#include "valuecache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The caches of the request direction. Both ends hold one and make the same moves, so the
// encoding end's and the decoding end's sets stay equal. Built once with all its memory;
// neither copied nor moved (the text coders point into the shared text contexts).
class RequestCaches final
{
public:
    // ValueCaches, by role. Runs of numbered caches (window geometry 1-6...) are consecutive.
    enum Value : uint16_t {
        Cursor,
        Gc,
        Drawable,
        Window,
        Colormap,
        Visual,
        Colour1,
        Colour2,
        Colour3,
        Property,
        PropertyType,
        PropertyData,
        ClearArea1,
        ClearArea2,
        ClearArea3,
        ClearArea4,
        ConfigureMask,
        ConfigureValue0,
        ConfigureValue1,
        ConfigureValue2,
        ConfigureValue3,
        ConfigureValue4,
        ConfigureValue5,
        ConfigureValue6,
        Requestor,
        ConvertAtom1,
        ConvertAtom2,
        ConvertAtom3,
        CopyArea1,
        CopyArea2,
        CopyArea3,
        CopyArea4,
        CopyArea5,
        CopyArea6,
        CopyPlane1,
        CopyPlane2,
        CopyPlane3,
        CopyPlane4,
        CopyPlane5,
        CopyPlane6,
        BitPlane,
        GcMask,
        GcValue0, // 23 slots by value-mask bit; the components of 4 bits or less stay unused
        PixmapSize1 = GcValue0 + 23,
        PixmapSize2,
        WindowGeometry1,
        WindowGeometry2,
        WindowGeometry3,
        WindowGeometry4,
        WindowGeometry5,
        WindowGeometry6,
        AttributeMask,
        AttributeValue0, // 15, by value-mask bit
        PolygonCount = AttributeValue0 + 15,
        PolygonRelativeX0, // 10 each
        PolygonRelativeY0 = PolygonRelativeX0 + 10,
        PolygonAbsoluteX0 = PolygonRelativeY0 + 10,
        PolygonAbsoluteY0 = PolygonAbsoluteX0 + 10,
        Selection = PolygonAbsoluteY0 + 10,
        GrabMask,
        Confine,
        Modifiers,
        ImageTextX,
        ImageTextY,
        ShapePoint1, // 20, numbered 1 to 20
        SegmentX = ShapePoint1 + 20,
        SegmentY,
        PolyTextX,
        PolyTextY,
        PolyTextFont,
        PutImageWidth,
        PutImageHeight,
        PutImageDstX,
        PutImageDstY,
        ClipOrigin1,
        ClipOrigin2,
        ClipRect1,
        ClipRect2,
        ClipRect3,
        ClipRect4,
        DashCount,
        DashOffset,
        Owner,
        OwnerTime,
        Translate1,
        Translate2,
        Translate3,
        Translate4,
        ShapeOffset1, // 8: Rectangles, Mask, Combine, Offset (x, y each)
        Picture = ShapeOffset1 + 8,
        PictureFormat,
        GlyphSet,
        RenderField0, // RenderFieldCount more, named in the request table
        GetImageX = RenderField0 + 46, // the level-4 link's GetImage row
        GetImageY,
        GetImageWidth,
        GetImageHeight,
        GetImagePlanes,
        ArcX, // 6: the level-4 link's arc rows (x, y, width, height, angle1, angle2)
        ValueCount = ArcX + 6
    };
    static constexpr uint16_t RenderFieldCount = 46;

    enum Byte : uint16_t {
        Depth,
        PropertyFormat,
        Button,
        PolyTextDelta,
        LeftPad,
        Dashes0,
        Dashes1,
        ByteCount
    };

    enum Text : uint16_t {
        PropertyText,
        ImageText,
        AtomName,
        FontName,
        TextText,
        FilterName,
        TextCount
    };

    // Remembered values (all 0 at start).
    enum Remembered : uint16_t {
        LastFont,
        Sequence,
        PreviousOpcode,
        LastConvertTime,
        LastPixmap,
        LastGrabTime,
        LastImageTextX,
        LastImageTextY,
        LastTextX,
        LastTextY,
        LastDstX,
        LastDstY,
        LastQueriedPixel,
        PolygonNextSlot,
        SegmentSlot,
        Segment0X,
        Segment0Y,
        Segment1X,
        Segment1Y,
        PolygonPoint0, // 8 points, x then y
        RememberedCount = PolygonPoint0 + 16
    };

    enum Block : uint16_t { FillColour, SolidFillColour, Transform, BlockCount };

    explicit RequestCaches(uint32_t imageCacheSize);
    RequestCaches(const RequestCaches &) = delete;
    RequestCaches &operator=(const RequestCaches &) = delete;

    bool operator==(const RequestCaches &other) const;
    // Every cache empty and every remembered value 0, as built.
    void reset();

    ZeroedTextContexts textContexts;
    std::vector<ValueCache> values;
    std::vector<ByteCache> bytes;
    std::vector<TextCoder> texts;
    std::array<ByteCache, 256> opcodes;
    std::array<uint32_t, RememberedCount> remembered {};
    std::array<StringSlot, BlockCount> blocks;

    ImageCodec &image() { return m_image.get(m_imageCacheSize); }

private:
    uint32_t m_imageCacheSize;
    BuiltOnUse<ImageCodec> m_image;
};
