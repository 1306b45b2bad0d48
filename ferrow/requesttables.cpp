/*
 * Holds constant tables that tell the codec how X core, SHAPE and RENDER requests split into
 * fields. A row gives a request's code, name, fixed size in bytes and reply queue, then its fields
 * in coding order. A lookup by opcode or minor opcode returns a pointer to one row, and the
 * encoding and decoding ends must walk the same row, so a changed order, width or cache changes
 * the stream for both. Rows that name the same cache share what it has learnt: a window id coded
 * for MapWindow is there for ConfigureWindow too. The tables are built at compile time and never
 * written, so lookups need no set-up.
 */
#include "requesttables_p.h"

#include "requestcaches.h"

namespace RequestTables
{

namespace
{

using RC = RequestCaches;

// Marks a count that goes without a value cache, so no real cache id may reach 0xffff.
constexpr uint16_t NoCache = 0xffff;

// count = (request length in bytes - base) / divisor, coded V(bits, block), or C(cache, bits)
constexpr Field LC(uint16_t base, uint8_t divisor, uint8_t bits, uint8_t block,
    uint16_t cache = NoCache, uint8_t flags = 0)
{
    // The count is derived from the length, so it has no bytes of its own in the request: base and
    // divisor stand where other fields give their place and size. PolySegment uses LC(12, 8, 16,
    // 4), so a request of 28 bytes codes (28 - 12) / 8 = 2 segments. Sixteen bits are enough for
    // 4-byte items up to MaxPlainRequest: (262140 - 12) / 4 = 65532. Thirteen bits end at 8191
    // rectangles, a request of 65540 bytes, and SetClipRectangles, which uses them, also carries
    // Widens. The initialiser is positional and must follow the member order of Field.
    return { Op::Special, base, divisor, bits, block, cache, LengthCount, flags };
}

// X resource ids leave their top three bits clear, so 29 bits carry the whole id of a 4-byte
// field. A request that sets one of those bits would not come back as it was, because the decoding
// end rebuilds a field's value within its width over zeros.
constexpr Field window4 = C(4, 4, 29, RC::Window);
// For requests that hold other data at offset 4 and the window after it, as several SHAPE requests
// do. It names the same cache as window4, so an id learnt at one place is found at the other.
constexpr Field window8 = C(8, 4, 29, RC::Window);

// Fields stand in coding order, not byte order: CreateWindow codes bytes 8 to 11 before bytes 4 to
// 7. A count comes ahead of the data it measures, since the decoding end needs it first:
// InternAtom codes the name length at offset 4 before the name at offset 8. The size covers the
// fixed part including a value mask, so the list field may start inside it: CreateGC has size 16
// while GcValues starts at 12, at the mask. OpenFont, CloseFont and QueryFont share LastFont, so
// each goes by the font id the others left there.
constexpr Row coreRows[] = {
    { 1, "CreateWindow", 32, Queue::None,
        { B(1, RC::Depth), C(8, 4, 29, RC::Window), C(4, 4, 29, RC::Window),
            C(12, 2, 16, RC::WindowGeometry1), C(14, 2, 16, RC::WindowGeometry2),
            C(16, 2, 16, RC::WindowGeometry3), C(18, 2, 16, RC::WindowGeometry4),
            C(20, 2, 16, RC::WindowGeometry5), C(22, 2, 16, RC::WindowGeometry6),
            C(24, 4, 29, RC::Visual), S(WindowValues, 28) } },
    { 2, "ChangeWindowAttributes", 12, Queue::None,
        { LC(12, 4, 4, 0), window4, S(WindowValues, 8) } },
    { 3, "GetWindowAttributes", 8, Queue::Plain, { window4 } },
    { 4, "DestroyWindow", 8, Queue::None, { window4 } },
    { 5, "DestroySubwindows", 8, Queue::None, { window4 } },
    { 8, "MapWindow", 8, Queue::None, { window4 } },
    { 9, "MapSubwindows", 8, Queue::None, { window4 } },
    { 10, "UnmapWindow", 8, Queue::None, { window4 } },
    { 12, "ConfigureWindow", 12, Queue::None, { window4, S(ConfigureValues, 8) } },
    { 14, "GetGeometry", 8, Queue::Plain, { C(4, 4, 29, RC::Drawable) } },
    { 15, "QueryTree", 8, Queue::Plain, { window4 } },
    { 16, "InternAtom", 8, Queue::Plain,
        { V(4, 2, 16, 6, SetsCount), D(1, 1, 1), T(8, RC::AtomName) } },
    { 17, "GetAtomName", 8, Queue::Plain, { V(4, 4, 29, 9) } },
    { 18, "ChangeProperty", 24, Queue::None,
        { B(16, RC::PropertyFormat), V(20, 4, 32, 6, SetsCount), D(1, 1, 2), window4,
            C(8, 4, 29, RC::Property), C(12, 4, 29, RC::PropertyType), S(PropertyData, 24) } },
    { 19, "DeleteProperty", 12, Queue::None, { window4, V(8, 4, 29, 9) } },
    { 20, "GetProperty", 24, Queue::Property,
        { D(1, 1, 1), window4, V(8, 4, 29, 9), V(12, 4, 29, 9), V(16, 4, 32, 2),
            V(20, 4, 32, 8) } },
    { 22, "SetSelectionOwner", 16, Queue::None,
        { C(4, 4, 29, RC::Owner), C(8, 4, 29, RC::Selection), C(12, 4, 32, RC::OwnerTime) } },
    { 23, "GetSelectionOwner", 8, Queue::Plain, { C(4, 4, 29, RC::Selection) } },
    { 24, "ConvertSelection", 24, Queue::None,
        { C(4, 4, 29, RC::Requestor), C(8, 4, 29, RC::ConvertAtom1), C(12, 4, 29, RC::ConvertAtom2),
            C(16, 4, 29, RC::ConvertAtom3), DV(20, 4, 32, 4, RC::LastConvertTime) } },
    { 26, "GrabPointer", 24, Queue::Plain,
        { D(1, 1, 1), window4, C(8, 2, 16, RC::GrabMask), D(10, 1, 1), D(11, 1, 1),
            C(12, 4, 29, RC::Confine), C(16, 4, 29, RC::Cursor),
            DV(20, 4, 32, 4, RC::LastGrabTime) } },
    { 28, "GrabButton", 24, Queue::None,
        { D(1, 1, 1), window4, C(8, 2, 16, RC::GrabMask), D(10, 1, 1), D(11, 1, 1),
            C(12, 4, 29, RC::Confine), C(16, 4, 29, RC::Cursor), B(20, RC::Button),
            C(22, 2, 16, RC::Modifiers) } },
    { 31, "GrabKeyboard", 16, Queue::Plain,
        { D(1, 1, 1), window4, DV(8, 4, 32, 4, RC::LastGrabTime), D(12, 1, 1), D(13, 1, 1) } },
    { 36, "GrabServer", 4, Queue::None, {} },
    { 37, "UngrabServer", 4, Queue::None, {} },
    { 38, "QueryPointer", 8, Queue::Plain, { window4 } },
    { 40, "TranslateCoordinates", 16, Queue::Plain,
        { C(4, 4, 29, RC::Translate1), C(8, 4, 29, RC::Translate2), C(12, 2, 16, RC::Translate3),
            C(14, 2, 16, RC::Translate4) } },
    { 43, "GetInputFocus", 4, Queue::Plain, {} },
    { 45, "OpenFont", 12, Queue::None,
        { V(8, 2, 16, 7, SetsCount), DV(4, 4, 29, 5, RC::LastFont), T(12, RC::FontName) } },
    { 46, "CloseFont", 8, Queue::None, { DV(4, 4, 29, 5, RC::LastFont) } },
    { 47, "QueryFont", 8, Queue::Plain, { DV(4, 4, 29, 5, RC::LastFont) } },
    { 49, "ListFonts", 8, Queue::Plain,
        { V(6, 2, 16, 6, SetsCount), V(4, 2, 16, 6), T(8, RC::TextText) } },
    { 53, "CreatePixmap", 16, Queue::None,
        { B(1, RC::Depth), S(PixmapId, 4), C(8, 4, 29, RC::Drawable), C(12, 2, 16, RC::PixmapSize1),
            C(14, 2, 16, RC::PixmapSize2) } },
    { 54, "FreePixmap", 8, Queue::None, { S(PixmapId, 4) } },
    { 55, "CreateGC", 16, Queue::None,
        { C(4, 4, 29, RC::Gc), C(8, 4, 29, RC::Drawable), S(GcValues, 12) } },
    { 56, "ChangeGC", 12, Queue::None, { C(4, 4, 29, RC::Gc), S(GcValues, 8) } },
    { 57, "CopyGC", 16, Queue::None,
        { C(4, 4, 29, RC::Gc), C(8, 4, 29, RC::Gc), C(12, 4, 23, RC::GcMask) } },
    { 58, "SetDashes", 12, Queue::None,
        { C(10, 2, 16, RC::DashCount, SetsCount), C(4, 4, 29, RC::Gc), C(8, 2, 16, RC::DashOffset),
            S(DashList, 12) } },
    { 59, "SetClipRectangles", 12, Queue::None,
        { LC(12, 8, 13, 4, NoCache, Widens), D(1, 1, 2), C(4, 4, 29, RC::Gc),
            C(8, 2, 16, RC::ClipOrigin1), C(10, 2, 16, RC::ClipOrigin2), S(ClipRectangles, 12) } },
    { 60, "FreeGC", 8, Queue::None, { C(4, 4, 29, RC::Gc) } },
    { 61, "ClearArea", 16, Queue::None,
        { D(1, 1, 1), window4, C(8, 2, 16, RC::ClearArea1), C(10, 2, 16, RC::ClearArea2),
            C(12, 2, 16, RC::ClearArea3), C(14, 2, 16, RC::ClearArea4) } },
    { 62, "CopyArea", 28, Queue::None,
        { C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Drawable), C(12, 4, 29, RC::Gc),
            C(16, 2, 16, RC::CopyArea1), C(18, 2, 16, RC::CopyArea2), C(20, 2, 16, RC::CopyArea3),
            C(22, 2, 16, RC::CopyArea4), C(24, 2, 16, RC::CopyArea5),
            C(26, 2, 16, RC::CopyArea6) } },
    { 63, "CopyPlane", 32, Queue::None,
        { C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Drawable), C(12, 4, 29, RC::Gc),
            C(16, 2, 16, RC::CopyPlane1), C(18, 2, 16, RC::CopyPlane2),
            C(20, 2, 16, RC::CopyPlane3), C(22, 2, 16, RC::CopyPlane4),
            C(24, 2, 16, RC::CopyPlane5), C(26, 2, 16, RC::CopyPlane6),
            C(28, 4, 32, RC::BitPlane) } },
    { 64, "PolyPoint", 12, Queue::None,
        { LC(12, 4, 16, 4), D(1, 1, 1), C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc),
            S(PolyPoints, 12, RC::ShapePoint1 + 12) } },
    { 65, "PolyLine", 12, Queue::None,
        { LC(12, 4, 16, 4), D(1, 1, 1), C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc),
            S(PolyPoints, 12, RC::ShapePoint1 + 8) } },
    { 66, "PolySegment", 12, Queue::None,
        { LC(12, 8, 16, 4), C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc), S(Segments, 12) } },
    { 67, "PolyRectangle", 12, Queue::None,
        { LC(12, 8, 16, 3), C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc), S(Rectangles, 12) } },
    { 69, "FillPoly", 16, Queue::None,
        { LC(16, 4, 14, 0, RC::PolygonCount, Widens), C(4, 4, 29, RC::Drawable),
            C(8, 4, 29, RC::Gc), D(12, 1, 2), D(13, 1, 1), S(PolygonPoints, 16) } },
    { 70, "PolyFillRectangle", 12, Queue::None,
        { C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc), S(FillRectangles, 12) } },
    { 72, "PutImage", 24, Queue::None, { S(PutImage) } },
    { 74, "PolyText8", 16, Queue::None,
        { C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc),
            DC(12, 2, 16, RC::PolyTextX, RC::LastTextX),
            DC(14, 2, 16, RC::PolyTextY, RC::LastTextY), S(PolyTextItems, 16) } },
    { 76, "ImageText8", 16, Queue::None,
        { D(1, 1, 8, SetsCount), C(4, 4, 29, RC::Drawable), C(8, 4, 29, RC::Gc),
            DC(12, 2, 16, RC::ImageTextX, RC::LastImageTextX),
            DC(14, 2, 16, RC::ImageTextY, RC::LastImageTextY), T(16, RC::ImageText, Prose) } },
    { 84, "AllocColor", 16, Queue::AllocColor,
        { C(4, 4, 29, RC::Colormap), C(8, 2, 16, RC::Colour1), C(10, 2, 16, RC::Colour2),
            C(12, 2, 16, RC::Colour3) } },
    { 85, "AllocNamedColor", 12, Queue::Plain,
        { V(8, 2, 16, 6, SetsCount), C(4, 4, 29, RC::Colormap), T(12, RC::TextText) } },
    { 88, "FreeColors", 12, Queue::None,
        { LC(12, 4, 16, 4), C(4, 4, 29, RC::Colormap), V(8, 4, 32, 4), S(FreeColorsPixels, 12) } },
    { 91, "QueryColors", 8, Queue::Plain,
        { LC(8, 4, 16, 5), C(4, 4, 29, RC::Colormap), S(QueryColorsPixels, 8) } },
    { 92, "LookupColor", 12, Queue::Plain,
        { V(8, 2, 16, 6, SetsCount), C(4, 4, 29, RC::Colormap), T(12, RC::TextText) } },
    { 95, "FreeCursor", 8, Queue::None, { C(4, 4, 29, RC::Cursor) } },
    { 97, "QueryBestSize", 12, Queue::Plain,
        { D(1, 1, 2), C(4, 4, 29, RC::Drawable), V(8, 2, 16, 8), V(10, 2, 16, 8) } },
    { 98, "QueryExtension", 8, Queue::QueryExtension,
        { V(4, 2, 16, 6, SetsCount), S(QueryExtensionName, 8) } },
    { 99, "ListExtensions", 4, Queue::Plain, {} },
    { 101, "GetKeyboardMapping", 8, Queue::Plain, { D(4, 1, 8), D(5, 1, 8) } },
    { 119, "GetModifierMapping", 4, Queue::Plain, {} },
    { 127, "NoOperation", 4, Queue::None, {} },
};

// The code here is the minor opcode, which an extension request keeps in byte 1, so no field
// describes that byte and the first ones start at offset 4. The offset pairs take eight
// consecutive caches from ShapeOffset1: +0 and +1 for ShapeRectangles, +2 and +3 for ShapeMask, +4
// and +5 for ShapeCombine, +6 and +7 for ShapeOffset. Another cache numbered inside that run would
// mix unrelated values with them.
constexpr Row shapeRows[] = {
    { 0, "ShapeQueryVersion", 4, Queue::None, {} },
    { 1, "ShapeRectangles", 16, Queue::None,
        { D(4, 1, 3), D(5, 1, 2), D(6, 1, 2), window8, C(12, 2, 16, RC::ShapeOffset1),
            C(14, 2, 16, RC::ShapeOffset1 + 1), S(Payload, 16) } },
    { 2, "ShapeMask", 20, Queue::None,
        { D(4, 1, 3), D(5, 1, 2), window8, C(12, 2, 16, RC::ShapeOffset1 + 2),
            C(14, 2, 16, RC::ShapeOffset1 + 3), C(16, 4, 29, RC::Drawable) } },
    { 3, "ShapeCombine", 20, Queue::None,
        { D(4, 1, 3), D(5, 1, 2), D(6, 1, 2), window8, C(12, 2, 16, RC::ShapeOffset1 + 4),
            C(14, 2, 16, RC::ShapeOffset1 + 5), C(16, 4, 29, RC::Window) } },
    { 4, "ShapeOffset", 16, Queue::None,
        { D(4, 1, 2), window8, C(12, 2, 16, RC::ShapeOffset1 + 6),
            C(14, 2, 16, RC::ShapeOffset1 + 7) } },
    { 5, "ShapeQueryExtents", 8, Queue::Minor, { window4 } },
    { 6, "ShapeSelectInput", 12, Queue::None, { window4, D(8, 1, 1) } },
    { 7, "ShapeInputSelected", 8, Queue::Minor, { window4 } },
    { 8, "ShapeGetRectangles", 12, Queue::Minor, { window4, D(8, 1, 2) } },
};

// Names the RENDER caches by number instead of one by one. The rows below use 0 to 45, so 46
// consecutive ids from RenderField0 must belong to them; a new field that needs its own statistics
// takes the next number, and the cache set has to have room for it.
constexpr uint16_t RF(uint16_t n)
{
    // The sum is worked out as int, and the cast brings it back to the 16 bits of a cache id.
    return uint16_t(RC::RenderField0 + n);
}

// For requests whose first field is the picture. Where the operator comes first, the pictures
// start at offset 8 and the rows spell them out with the same cache.
constexpr Field picture4 = C(4, 4, 29, RC::Picture);
// Six bits carry values up to 63, which takes in the RENDER operators, the blend modes among them;
// the three bytes after the operator are padding and are not coded.
constexpr Field op4 = D(4, 1, 6);

// Where a row ends in Payload, the payload offset equals the row's size, so the fixed fields and
// the tail meet without gap or overlap: RenderCreatePicture has size 20 and its payload starts at
// 20. Change both together. Requests of like shape still get caches of their own, as
// RenderTriangles, RenderTriStrip and RenderTriFan do for their source offsets.
// RenderCreateRadialGradient does the reverse: both centres use RF(37) for x and RF(38) for y, so
// when the circles are concentric the second centre repeats values just coded.
constexpr Row renderRows[] = {
    { 0, "RenderQueryVersion", 12, Queue::None, { D(8, 4, 4) } },
    { 1, "RenderQueryPictFormats", 4, Queue::None, {} },
    { 2, "RenderQueryPictIndexValues", 8, Queue::None, { C(4, 4, 29, RC::PictureFormat) } },
    { 4, "RenderCreatePicture", 20, Queue::None,
        { picture4, C(8, 4, 29, RC::Drawable), C(12, 4, 29, RC::PictureFormat), C(16, 4, 13, RF(0)),
            S(Payload, 20) } },
    { 5, "RenderChangePicture", 12, Queue::None, { picture4, C(8, 4, 13, RF(1)), S(Payload, 12) } },
    { 6, "RenderSetPictureClipRectangles", 12, Queue::None,
        { picture4, C(8, 2, 16, RF(2)), C(10, 2, 16, RF(3)), S(Payload, 12) } },
    { 7, "RenderFreePicture", 8, Queue::None, { picture4 } },
    { 8, "RenderComposite", 36, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::Picture),
            C(20, 2, 16, RF(4)), C(22, 2, 16, RF(5)), C(24, 2, 16, RF(6)), C(26, 2, 16, RF(7)),
            C(28, 2, 16, RF(8)), C(30, 2, 16, RF(9)), C(32, 2, 16, RF(10)),
            C(34, 2, 16, RF(11)) } },
    { 10, "RenderTrapezoids", 24, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 2, 16, RF(12)), C(22, 2, 16, RF(13)), S(Trapezoids, 24) } },
    { 11, "RenderTriangles", 24, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 2, 16, RF(14)), C(22, 2, 16, RF(15)), S(Payload, 24) } },
    { 12, "RenderTriStrip", 24, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 2, 16, RF(16)), C(22, 2, 16, RF(17)), S(Payload, 24) } },
    { 13, "RenderTriFan", 24, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 2, 16, RF(18)), C(22, 2, 16, RF(19)), S(Payload, 24) } },
    { 17, "RenderCreateGlyphSet", 12, Queue::None,
        { C(4, 4, 29, RC::GlyphSet), C(8, 4, 29, RC::PictureFormat) } },
    { 18, "RenderReferenceGlyphSet", 12, Queue::None,
        { C(4, 4, 29, RC::GlyphSet), C(8, 4, 29, RC::GlyphSet) } },
    { 19, "RenderFreeGlyphSet", 8, Queue::None, { C(4, 4, 29, RC::GlyphSet) } },
    { 20, "RenderAddGlyphs", 12, Queue::None,
        { C(4, 4, 29, RC::GlyphSet), C(8, 4, 32, RF(20)), S(Payload, 12) } },
    { 22, "RenderFreeGlyphs", 8, Queue::None, { C(4, 4, 29, RC::GlyphSet), S(Payload, 8) } },
    { 23, "RenderCompositeGlyphs8", 28, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 4, 29, RC::GlyphSet), C(24, 2, 16, RF(21)), C(26, 2, 16, RF(22)),
            S(Payload, 28) } },
    { 24, "RenderCompositeGlyphs16", 28, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 4, 29, RC::GlyphSet), C(24, 2, 16, RF(23)), C(26, 2, 16, RF(24)),
            S(Payload, 28) } },
    { 25, "RenderCompositeGlyphs32", 28, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), C(12, 4, 29, RC::Picture), C(16, 4, 29, RC::PictureFormat),
            C(20, 4, 29, RC::GlyphSet), C(24, 2, 16, RF(25)), C(26, 2, 16, RF(26)),
            S(Payload, 28) } },
    { 26, "RenderFillRectangles", 20, Queue::None,
        { op4, C(8, 4, 29, RC::Picture), S(ColourBlock, 12, RC::FillColour), S(Payload, 20) } },
    { 27, "RenderCreateCursor", 16, Queue::None,
        { C(4, 4, 29, RC::Cursor), C(8, 4, 29, RC::Picture), C(12, 2, 16, RF(27)),
            C(14, 2, 16, RF(28)) } },
    { 28, "RenderSetPictureTransform", 44, Queue::None,
        { picture4, S(TransformBlock, 8, RC::Transform) } },
    { 29, "RenderQueryFilters", 8, Queue::None, { C(4, 4, 29, RC::Drawable) } },
    { 30, "RenderSetPictureFilter", 12, Queue::None, { S(FilterValues, 12) } },
    { 31, "RenderCreateAnimCursor", 8, Queue::None,
        { LC(8, 8, 32, 0, RF(29)), C(4, 4, 29, RC::Cursor), S(AnimCursorElements, 8) } },
    { 32, "RenderAddTraps", 12, Queue::None,
        { picture4, C(8, 2, 16, RF(30)), C(10, 2, 16, RF(31)), S(Payload, 12) } },
    { 33, "RenderCreateSolidFill", 16, Queue::None,
        { picture4, S(ColourBlock, 8, RC::SolidFillColour) } },
    { 34, "RenderCreateLinearGradient", 28, Queue::None,
        { picture4, C(8, 4, 32, RF(32)), C(12, 4, 32, RF(33)), C(16, 4, 32, RF(34)),
            C(20, 4, 32, RF(35)), C(24, 4, 32, RF(36)), S(Payload, 28) } },
    { 35, "RenderCreateRadialGradient", 36, Queue::None,
        { picture4, C(8, 4, 32, RF(37)), C(12, 4, 32, RF(38)), C(16, 4, 32, RF(37)),
            C(20, 4, 32, RF(38)), C(24, 4, 32, RF(39)), C(28, 4, 32, RF(40)), C(32, 4, 32, RF(41)),
            S(Payload, 36) } },
    { 36, "RenderCreateConicalGradient", 24, Queue::None,
        { picture4, C(8, 4, 32, RF(42)), C(12, 4, 32, RF(43)), C(16, 4, 32, RF(44)),
            C(20, 4, 32, RF(45)), S(Payload, 24) } },
};

// Worked out from the rows at compile time, so a row added to the table needs no second entry
// here. A table and its places belong together: rowByCode given the places of another table would
// look in the wrong rows.
constexpr RowPlaces corePlaces = placesByCode(coreRows);
// Kept apart from the core places because the codes overlap: 1 is CreateWindow among the core
// rows, ShapeRectangles here and RenderQueryPictFormats among the RENDER rows.
constexpr RowPlaces shapePlaces = placesByCode(shapeRows);
// Minor opcodes without a row, such as 3 and 9, leave gaps in the numbering, so a code is not an
// index into renderRows.
constexpr RowPlaces renderPlaces = placesByCode(renderRows);

// GetImage, the readbacks of tests and screen grabbers, at full width so that any request
// comes back as it was
constexpr Row getImage { 73, "GetImage", 20, Queue::GetImage,
    { D(1, 1, 8), C(4, 4, 32, RC::Drawable), C(8, 2, 16, RC::GetImageX),
        C(10, 2, 16, RC::GetImageY), C(12, 2, 16, RC::GetImageWidth),
        C(14, 2, 16, RC::GetImageHeight), C(16, 4, 32, RC::GetImagePlanes) } };
// PolyArc and PolyFillArc: clocks, eyes and round buttons
constexpr Row polyArc { 68, "PolyArc", 12, Queue::None,
    { LC(12, 12, 16, 4), C(4, 4, 32, RC::Drawable), C(8, 4, 32, RC::Gc), S(Arcs, 12) } };
// Differs from polyArc only in code and name, and the two should change together. An arc takes 12
// bytes, so a request of 36 bytes codes (36 - 12) / 12 = 2 arcs. The ids go at 32 bits, not the 29
// of the core rows, so no bit of them is lost, yet they use the same Drawable and Gc caches.
constexpr Row polyFillArc { 71, "PolyFillArc", 12, Queue::None,
    { LC(12, 12, 16, 4), C(4, 4, 32, RC::Drawable), C(8, 4, 32, RC::Gc), S(Arcs, 12) } };

} // namespace

// Takes the major opcode, byte 0 of the request. Opcodes 68, 71 and 73 are not among these rows;
// modelledRequest holds them, so a caller chooses whether to use those rows by asking for them
// separately.
const Row *coreRequest(uint8_t opcode)
{
    return rowByCode(coreRows, corePlaces, opcode);
}

// The rows returned are constants that last as long as the program, so the caller may keep the
// pointer and must not free it.
const Row *modelledRequest(uint8_t opcode)
{
    // These three rows are single objects outside any table, so they have no places to look up and
    // a new one needs its own case here.
    switch (opcode) {
    case 68:
        return &polyArc;
    case 71:
        return &polyFillArc;
    case 73:
        return &getImage;
    default:
        // Also the answer for opcodes that coreRequest does know, such as 62 for CopyArea, so a
        // null from here does not mean that a request has no row at all.
        return nullptr;
    }
}

// An X server assigns an extension's major opcode at run time, so the tables cannot hold it. The
// caller must already know that the request belongs to SHAPE, because the same minor number also
// finds a row for RENDER.
const Row *shapeRequest(uint8_t minor)
{
    return rowByCode(shapeRows, shapePlaces, minor);
}

// The same lookup over the RENDER rows, with the same need to have matched the major opcode first:
// minor 8 is RenderComposite here but ShapeGetRectangles in shapeRequest.
const Row *renderRequest(uint8_t minor)
{
    return rowByCode(renderRows, renderPlaces, minor);
}

// Gives the number of bits to code for the graphics context value that belongs to one bit of the
// value mask. Every value takes four bytes in an X request, but most need far fewer bits: bit 0
// gives 4 and bit 9 gives 1.
uint8_t gcWidth(unsigned bit)
{
    // The entries go by mask bit, lowest first, so their order is fixed by the X protocol. There
    // are 23, matching the 23 bits at which CopyGC codes its mask.
    static constexpr uint8_t widths[23]
        = { 4, 32, 32, 32, 16, 2, 2, 2, 2, 1, 29, 29, 16, 16, 29, 1, 1, 16, 16, 29, 16, 8, 1 };
    // The test keeps the read inside the table: bit 22 gives the last entry, 1, while bit 23 and
    // above give 0, which no real entry has.
    return bit < 23 ? widths[bit] : 0;
}

} // namespace RequestTables
