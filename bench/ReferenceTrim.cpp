/*
 * Hosts an LV2 plug-in through lilv and runs it in place on stereo blocks. The constructor finds
 * the plug-in, takes its default control values with the trim replaced, and connects the control
 * and atom ports; process connects the audio ports when it first sees the buffers. Before each run
 * the atom buffers are made ready: the input sequence asks once for the meters, and the output one
 * is handed back at full capacity. The plug-in keeps pointers into Host, so Host must stay at one
 * address, which the unique_ptr provides.
 */
#include "ReferenceTrim.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "http://gareus.org/oss/lv2/balance";
constexpr const char* meterOnUri = "http://gareus.org/oss/lv2/balance#meteron";

// The plug-in's port indices, from its description.
constexpr std::uint32_t trimPort = 0;
constexpr std::uint32_t controlPorts = 8;
constexpr std::uint32_t inLeftPort = 8, inRightPort = 9, outLeftPort = 10, outRightPort = 11;
constexpr std::uint32_t controlInPort = 12, notifyPort = 13;
constexpr std::size_t atomBufferBytes = 16384;

/** A sequence buffer, aligned as the atom rules ask. */
struct AtomBuffer
{
    // 64-bit words give the storage the 8-byte alignment of atoms, and they start at zero.
    std::vector<std::uint64_t> words = std::vector<std::uint64_t> (atomBufferBytes / sizeof (std::uint64_t));

    LV2_Atom_Sequence* sequence() noexcept { return reinterpret_cast<LV2_Atom_Sequence*> (words.data()); }
    std::uint8_t* bytes() noexcept { return reinterpret_cast<std::uint8_t*> (words.data()); }
};
}

struct ReferenceTrim::Host
{
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map{this, &Host::mapUri};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    // LV2 expects the feature list to end with a null pointer.
    std::array<const LV2_Feature*, 2> features{&mapFeature, nullptr};

    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::array<float, controlPorts> controls{};
    AtomBuffer controlIn, notify;
    LV2_URID sequenceType = 0, chunkType = 0;
    bool metersRequested = false;
    std::array<float*, 2> connected{};

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<Host*> (handle)->urids;
        // The first URI gets 1, as LV2 reserves 0 for no URID. A URI seen before keeps its number,
        // because emplace leaves the existing entry alone; entries are never removed, so the
        // numbers stay valid for the plug-in's life.
        const auto [where, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return where->second;
    }

    LV2_URID urid (const char* uri) { return mapUri (this, uri); }

    ~Host()
    {
        // Also runs when ReferenceTrim's constructor throws, since its host member is complete by
        // then; either pointer may still be null. The instance must go before the world it came
        // from.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (world != nullptr)
            lilv_world_free (world);
    }

    /** The control port's sequence: on the first run one object of the meters-on type, then nothing. */
    void writeControlSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, controlIn.bytes(), atomBufferBytes);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        if (! metersRequested)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 1, urid (meterOnUri));
            lv2_atom_forge_pop (&forge, &objectFrame);
            metersRequested = true;
        }
        // Popping the frames in reverse order closes them. The forge adds to the sizes of open
        // frames as it writes, so the sequence's atom.size is right here.
        lv2_atom_forge_pop (&forge, &sequenceFrame);
    }

    /** The output sequence offers its whole capacity to the plug-in again. */
    void offerNotifyBuffer() noexcept
    {
        auto* sequence = notify.sequence();
        // By LV2 convention the host states the free space as a chunk's size, and the plug-in
        // overwrites this header with its own sequence. It must therefore be reset before each
        // run; here 16384 - 8 = 16376 bytes.
        sequence->atom.type = chunkType;
        sequence->atom.size = static_cast<std::uint32_t> (atomBufferBytes - sizeof (LV2_Atom));
    }
};

ReferenceTrim::ReferenceTrim (double sampleRate, float trimDb)
    : host (std::make_unique<Host>())
{
    auto& h = *host;
    h.sequenceType = h.urid (LV2_ATOM__Sequence);
    h.chunkType = h.urid (LV2_ATOM__Chunk);
    h.world = lilv_world_new();
    lilv_world_load_all (h.world);

    LilvNode* uri = lilv_new_uri (h.world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (h.world), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
        throw std::runtime_error ("the reference LV2 plug-in is not installed (Debian package x42-plugins)");

    std::vector<float> defaults (lilv_plugin_get_num_ports (plugin));
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    for (std::uint32_t port = 0; port < controlPorts; ++port)
        h.controls[port] = defaults[port];
    // Must follow the copying of the defaults, which would otherwise overwrite the requested trim.
    h.controls[trimPort] = trimDb;

    h.instance = lilv_plugin_instantiate (plugin, sampleRate, h.features.data());
    if (h.instance == nullptr)
        throw std::runtime_error ("the reference LV2 plug-in did not instantiate");
    for (std::uint32_t port = 0; port < controlPorts; ++port)
        lilv_instance_connect_port (h.instance, port, &h.controls[port]);
    lilv_instance_connect_port (h.instance, controlInPort, h.controlIn.sequence());
    lilv_instance_connect_port (h.instance, notifyPort, h.notify.sequence());
    lilv_instance_activate (h.instance);
}

ReferenceTrim::~ReferenceTrim() = default;

void ReferenceTrim::process (float* left, float* right, int numSamples) noexcept
{
    auto& h = *host;
    // An empty sequence has an atom size of 8, its body header alone. The first call finds 0 and
    // writes the meter request, making it 32; the second finds 32 and writes an empty sequence;
    // later calls find 8 and skip the forging.
    if (h.controlIn.sequence()->atom.size != sizeof (LV2_Atom_Sequence_Body) || ! h.metersRequested)
        h.writeControlSequence();
    h.offerNotifyBuffer();
    // In place, as the plug-in allows; a host connects the buffers again only when they change.
    if (left != h.connected[0] || right != h.connected[1])
    {
        lilv_instance_connect_port (h.instance, inLeftPort, left);
        lilv_instance_connect_port (h.instance, inRightPort, right);
        lilv_instance_connect_port (h.instance, outLeftPort, left);
        lilv_instance_connect_port (h.instance, outRightPort, right);
        h.connected = {left, right};
    }
    lilv_instance_run (h.instance, static_cast<std::uint32_t> (numSamples));
}
