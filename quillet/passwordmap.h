#pragma once

// The layout of the SSH client's password segment, shared with every program that opens
// it: whoever creates the segment must be built from the same Boost headers (1.74 here)
// with these types, or the two sides read each other's memory wrongly.
//
// A POSIX shared-memory object managed as boost::interprocess::managed_shared_memory
// (best-fit allocation, process-shared mutexes, offset pointers, ordered name index),
// holding two named objects:
//   "Password Mutex"  interprocess_mutex, guarding the map
//   "Password Map"    map<string, string>: "host user" (UTF-8) -> Base64 of the
//                     data-protection blob of the password
#include <boost/interprocess/allocators/allocator.hpp>
#include <boost/interprocess/containers/map.hpp>
#include <boost/interprocess/containers/string.hpp>
#include <boost/interprocess/managed_shared_memory.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>

#include <functional>
#include <utility>

namespace Halvern::PasswordMap
{

namespace bip = boost::interprocess;

using Segment = bip::managed_shared_memory;
using SegmentManager = Segment::segment_manager;
using Mutex = bip::interprocess_mutex;
using String
    = bip::basic_string<char, std::char_traits<char>, bip::allocator<char, SegmentManager>>;
using Entry = std::pair<const String, String>;
using Map = bip::map<String, String, std::less<String>, bip::allocator<Entry, SegmentManager>>;

inline constexpr char mutexObjectName[] = "Password Mutex";
inline constexpr char mapObjectName[] = "Password Map";

} // namespace Halvern::PasswordMap
