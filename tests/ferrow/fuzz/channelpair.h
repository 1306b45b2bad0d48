#pragma once

// Both ends of a link taken through a valid setup and the learning of the SHAPE and RENDER
// opcodes, so that fuzz input reaches the codecs past the setup messages.
#include "clientchannel.h"
#include "encodebuffer.h"
#include "inputbuffer.h"
#include "outputbuffer.h"
#include "serverchannel.h"
#include "xtraffic.h"

#include <algorithm>
#include <cstring>
#include <memory>

struct ChannelPair {
    std::unique_ptr<ClientChannel> client;
    std::unique_ptr<ServerChannel> server;
    InputBuffer clientInput;
    InputBuffer serverInput;
    EncodeBuffer frame;
    OutputBuffer output;
    bool bigEndian;

    ChannelPair(int level, bool bigEndian)
        : client(std::make_unique<ClientChannel>(true, 1 << 20, 0, level))
        , server(std::make_unique<ServerChannel>(
              true, 1 << 20, 0, std::string(16, 'f'), std::string(16, 'r'), level))
        , bigEndian(bigEndian)
    {
        setUp();
    }

    // One pair per kind of link, reset for each input: building the cache sets costs far
    // more than running a short input through them.
    static ChannelPair &reused(int level, bool bigEndian)
    {
        static std::unique_ptr<ChannelPair> pairs[3][2];
        std::unique_ptr<ChannelPair> &pair = pairs[std::clamp(level, 2, 4) - 2][bigEndian];
        if (pair) {
            pair->client->reset();
            pair->server->reset();
            pair->clientInput.consume(pair->clientInput.size());
            pair->serverInput.consume(pair->serverInput.size());
            pair->setUp();
        } else {
            pair = std::make_unique<ChannelPair>(level, bigEndian);
        }
        return *pair;
    }

    void setUp()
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
        // Every frame of the pass, as the transport sends them.
        for (;;) {
            if (!from.encodeLocalData(input, frame))
                return false;
            if (!frame.getLength())
                return true;
            if (frame.getLength() > from.maxOutgoingFrame())
                __builtin_trap(); // a frame the peer would refuse
            if (!to.decodeProxyData(frame.getData(), frame.getLength(), output))
                return false;
        }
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
