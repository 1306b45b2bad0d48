#pragma once

// Both ends of a link taken through a valid setup and the learning of the SHAPE and RENDER
// opcodes, so that fuzz input reaches the codecs past the setup messages.
#include "clientchannel.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "outputbuffer.h"
#include "serverchannel.h"
#include "xtraffic.h"

#include <cstring>
#include <memory>

struct ChannelPair {
    std::unique_ptr<ClientChannel> client;
    std::unique_ptr<ServerChannel> server;
    InputBuffer clientInput;
    InputBuffer serverInput;
    EncodeBuffer frame;
    OutputBuffer output;

    ChannelPair(int level, bool bigEndian)
        : client(std::make_unique<ClientChannel>(true, 1 << 20, 0, level))
        , server(std::make_unique<ServerChannel>(
              true, 1 << 20, 0, std::string(16, 'f'), std::string(16, 'r'), level))
    {
        XTraffic traffic(bigEndian, 1);
        toServer(traffic.setupRequest());
        toClient(traffic.setupReply(0, 0));
        uint16_t sequence = 0;
        for (auto [name, major] : { std::pair<const char *, uint8_t>("SHAPE", 129),
                 std::pair<const char *, uint8_t>("RENDER", 130) }) {
            toServer(traffic.queryExtension(name));
            XTraffic::Message reply = traffic.message(32);
            reply.u8(0, 1).u16(2, ++sequence).u8(8, 1).u8(9, major).u8(11, major);
            toClient(reply.reply());
        }
    }

    static bool carry(Channel &from, InputBuffer &input, Channel &to, EncodeBuffer &frame,
        OutputBuffer &output, const uint8_t *data, size_t size)
    {
        if (size)
            std::memcpy(input.reserve(uint32_t(size)), data, size);
        if (!from.encodeLocalData(input, frame))
            return false;
        if (!frame.getLength())
            return true;
        return to.decodeProxyData(frame.getData(), frame.getLength(), output);
    }
    bool toServer(const XTraffic::Bytes &bytes)
    {
        return carry(*client, clientInput, *server, frame, output, bytes.data(), bytes.size());
    }
    bool toClient(const XTraffic::Bytes &bytes)
    {
        return carry(*server, serverInput, *client, frame, output, bytes.data(), bytes.size());
    }
};
