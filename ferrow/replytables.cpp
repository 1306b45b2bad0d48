/*
 * Describes answer messages as data: one constexpr row per reply opcode or event code gives the
 * code, a name, the fixed size in bytes and the fields to code, each by offset, size, width in
 * bits and cache. A row is found through a place index built from its table at compile time, so a
 * lookup needs no setup and no shared state. Fields are listed in coding order, which differs from
 * offset order in places, and the stream carries no description of it. Both ends therefore need
 * the same tables: moving a field, changing a width or naming another cache changes the stream.
 */
#include "replytables_p.h"

#include "replycaches.h"

using namespace RequestTables;

namespace ReplyTables
{

namespace
{

using YC = ReplyCaches;

// Replies are keyed by the opcode of the request they answer, since an X reply does not name it.
// As an example of a field, C(8, 4, 29, YC::GeometryRoot) covers bytes 8 to 11 and codes 29 bits,
// enough for X ids, whose top three bits are zero. GetProperty lists bytes 16 to 19 before 8 to
// 11, and the PropertyValue layout comes last, when the fields listed before it have been coded.
constexpr Row replyRows[] = {
    { 3, "GetWindowAttributes", 44, Queue::None,
        { D(1, 1, 2), C(8, 4, 29, YC::AttributeVisual), C(12, 2, 16, YC::AttributeClass),
            B(14, YC::BitGravity), B(15, YC::WinGravity), C(16, 4, 32, YC::BackingPlanes),
            C(20, 4, 32, YC::BackingPixel), D(24, 1, 1), D(25, 1, 1), D(26, 1, 2), D(27, 1, 1),
            C(28, 4, 29, YC::AttributeColormap), C(32, 4, 32, YC::AllEventMasks),
            C(36, 4, 32, YC::YourEventMask), C(40, 2, 16, YC::DoNotPropagate) } },
    { 14, "GetGeometry", 32, Queue::None,
        { B(1, YC::GeometryDepth), C(8, 4, 29, YC::GeometryRoot), C(12, 2, 16, YC::GeometryX),
            C(14, 2, 16, YC::GeometryY), C(16, 2, 16, YC::GeometryWidth),
            C(18, 2, 16, YC::GeometryHeight), C(20, 2, 16, YC::GeometryBorder) } },
    { 15, "QueryTree", 32, Queue::None, { S(GenericReply) } },
    { 16, "InternAtom", 32, Queue::None, { V(8, 4, 29, 9) } },
    { 17, "GetAtomName", 32, Queue::None, { V(8, 2, 16, 6, SetsCount), T(32, 0) } },
    { 20, "GetProperty", 32, Queue::None,
        { B(1, YC::PropertyFormat), V(16, 4, 32, 9), C(8, 4, 29, YC::PropertyType), V(12, 4, 32, 9),
            S(PropertyValue, 32) } },
    { 23, "GetSelectionOwner", 32, Queue::None, { C(8, 4, 29, YC::SelectionOwner) } },
    { 26, "GrabPointer", 32, Queue::None, { V(1, 1, 3, 0) } },
    { 31, "GrabKeyboard", 32, Queue::None, { V(1, 1, 3, 0) } },
    { 38, "QueryPointer", 32, Queue::None,
        { D(1, 1, 1), C(8, 4, 29, YC::QueryPointerRoot), C(12, 4, 29, YC::QueryPointerChild),
            S(PointerPosition, 16), C(24, 2, 16, YC::State) } },
    { 40, "TranslateCoordinates", 32, Queue::None,
        { D(1, 1, 1), C(8, 4, 29, YC::TranslateChild), C(12, 2, 16, YC::TranslateX),
            C(14, 2, 16, YC::TranslateY) } },
    { 43, "GetInputFocus", 32, Queue::None, { D(1, 1, 2), C(8, 4, 29, YC::InputFocus) } },
    { 47, "QueryFont", 60, Queue::None, { S(QueryFontReply) } },
    { 49, "ListFonts", 32, Queue::None, { S(ListFontsReply) } },
    { 84, "AllocColor", 32, Queue::None, { S(AllocColorReply) } },
    { 85, "AllocNamedColor", 32, Queue::None, { S(NamedColorReply, 12, 1) } },
    { 91, "QueryColors", 32, Queue::None, { S(QueryColorsReply) } },
    { 92, "LookupColor", 32, Queue::None, { S(NamedColorReply, 8, 0) } },
    { 97, "QueryBestSize", 32, Queue::None, { V(8, 2, 16, 8), V(10, 2, 16, 8) } },
    { 98, "QueryExtension", 32, Queue::None, { S(QueryExtensionReply) } },
    { 99, "ListExtensions", 32, Queue::None, { S(ListExtensionsReply) } },
    { 101, "GetKeyboardMapping", 32, Queue::None, { S(KeyboardMappingReply) } },
    { 119, "GetModifierMapping", 32, Queue::None, { S(ModifierMappingReply) } },
};

// Shared by the selection events. It names the same LastTimestamp slot as the PropertyNotify field
// at offset 12, so times from these event kinds run through one remembered value; giving one of
// them a slot of its own would part their histories.
constexpr Field time4 = DV(4, 4, 32, 9, YC::LastTimestamp);

// Codes 2 to 8 share one layout, InputEvent, so seven rows differ in their code alone. Events
// about the same windows share caches: DestroyNotify, UnmapNotify and MapNotify use MapEvent and
// MapWindow, and ReparentNotify puts its three windows through one cache, so an id met in one
// place can be found again in another. The size is 32 throughout, the length of a core X event.
constexpr Row eventRows[] = {
    { 2, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 3, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 4, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 5, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 6, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 7, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 8, "InputEvent", 32, Queue::None, { S(InputEvent) } },
    { 9, "FocusIn", 32, Queue::None, { V(1, 1, 3, 0), C(4, 4, 29, YC::FocusWindow), D(8, 1, 2) } },
    { 10, "FocusOut", 32, Queue::None,
        { V(1, 1, 3, 0), C(4, 4, 29, YC::FocusWindow), D(8, 1, 2) } },
    { 11, "KeymapNotify", 32, Queue::None, { S(KeymapEvent) } },
    { 12, "Expose", 32, Queue::None,
        { C(4, 4, 29, YC::ExposeWindow), C(8, 2, 16, YC::ExposeX), C(10, 2, 16, YC::ExposeY),
            C(12, 2, 16, YC::ExposeWidth), C(14, 2, 16, YC::ExposeHeight),
            C(16, 2, 16, YC::ExposeCount) } },
    { 14, "NoExposure", 32, Queue::None,
        { C(4, 4, 29, YC::NoExposureDrawable), C(8, 2, 16, YC::NoExposureMinor),
            B(10, YC::NoExposureMajor) } },
    { 15, "VisibilityNotify", 32, Queue::None, { C(4, 4, 29, YC::Visibility), D(8, 1, 2) } },
    { 16, "CreateNotify", 32, Queue::None,
        { C(4, 4, 29, YC::CreateParent), DV(8, 4, 29, 5, YC::LastCreateWindow), V(12, 2, 16, 9),
            V(14, 2, 16, 9), V(16, 2, 16, 9), V(18, 2, 16, 9), V(20, 2, 16, 9), D(22, 1, 1) } },
    { 17, "DestroyNotify", 32, Queue::None,
        { C(4, 4, 29, YC::MapEvent), C(8, 4, 29, YC::MapWindow) } },
    { 18, "UnmapNotify", 32, Queue::None,
        { C(4, 4, 29, YC::MapEvent), C(8, 4, 29, YC::MapWindow), D(12, 1, 1) } },
    { 19, "MapNotify", 32, Queue::None,
        { C(4, 4, 29, YC::MapEvent), C(8, 4, 29, YC::MapWindow), D(12, 1, 1) } },
    { 21, "ReparentNotify", 32, Queue::None,
        { C(4, 4, 29, YC::Reparent), C(8, 4, 29, YC::Reparent), C(12, 4, 29, YC::Reparent),
            V(16, 2, 16, 6), V(18, 2, 16, 6), D(20, 1, 1) } },
    { 22, "ConfigureNotify", 32, Queue::None,
        { C(4, 4, 29, YC::ConfigureEvent), C(8, 4, 29, YC::ConfigureWindow),
            C(12, 4, 29, YC::ConfigureAbove), C(16, 2, 16, YC::ConfigureX),
            C(18, 2, 16, YC::ConfigureY), C(20, 2, 16, YC::ConfigureWidth),
            C(22, 2, 16, YC::ConfigureHeight), C(24, 2, 16, YC::ConfigureBorder), D(26, 1, 1) } },
    { 28, "PropertyNotify", 32, Queue::None,
        { C(4, 4, 29, YC::PropertyWindow), C(8, 4, 29, YC::PropertyAtom),
            DV(12, 4, 32, 9, YC::LastTimestamp), D(16, 1, 1) } },
    { 29, "SelectionClear", 32, Queue::None,
        { time4, C(8, 4, 29, YC::SelectionWindow), C(12, 4, 29, YC::SelectionAtom) } },
    { 30, "SelectionRequest", 32, Queue::None,
        { time4, C(8, 4, 29, YC::SelectionWindow), C(12, 4, 29, YC::SelectionWindow),
            C(16, 4, 29, YC::SelectionAtom), C(20, 4, 29, YC::SelectionAtom),
            C(24, 4, 29, YC::SelectionAtom) } },
    { 32, "ColormapNotify", 32, Queue::None,
        { C(4, 4, 29, YC::ColormapNotifyWindow), C(8, 4, 29, YC::ColormapNotifyColormap),
            D(12, 1, 1), D(13, 1, 1) } },
};

// The index must be built from the very table that reply() passes beside it, because its entries
// are places in that table. A row added to replyRows is picked up here without further change.
constexpr RowPlaces replyPlaces = placesByCode(replyRows);
// Events need an index of their own: codes overlap with reply opcodes, as 14 is GetGeometry there
// and NoExposure here.
constexpr RowPlaces eventPlaces = placesByCode(eventRows);

} // namespace

// Takes the opcode of the request being answered, which the caller has to know from its queue of
// pending requests.
const Row *reply(uint8_t opcode)
{
    return rowByCode(replyRows, replyPlaces, opcode);
}

// The rows hold plain codes from 2 to 32. X sets bit 7 in the code of an event that came from
// SendEvent, and no row has that bit, so the caller passes the code without it.
const Row *event(uint8_t code)
{
    return rowByCode(eventRows, eventPlaces, code);
}

} // namespace ReplyTables
