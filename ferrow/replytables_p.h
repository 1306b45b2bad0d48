#pragma once

#include "requesttables_p.h"

// The coding tables of the answer direction: replies by the opcode of the request they answer,
// events by their code. Same row format as the requests'.
namespace ReplyTables
{

enum Special : uint16_t {
    GenericReply = 100,
    PointerPosition, // root-x, root-y, event-x, event-y from the field's offset
    PropertyValue,
    QueryFontReply,
    ListFontsReply,
    AllocColorReply,
    NamedColorReply, // offset: where the exact colour starts; cache 1: pixel first
    QueryColorsReply,
    QueryExtensionReply,
    ListExtensionsReply,
    KeyboardMappingReply,
    ModifierMappingReply,
    InputEvent,
    KeymapEvent,
};

const RequestTables::Row *reply(uint8_t opcode);
const RequestTables::Row *event(uint8_t code);

} // namespace ReplyTables
