#include "PlatformRendering.h"

#include "StartUp.h"
#include "X11Desktop.h"

#include <QByteArray>
#include <QString>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void requestArgbVisual()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

// A Wayland connection of its own that asks the compositor for its outputs'
// scales, in the order the compositor announces the outputs (Qt's order of
// screens). Speaks the wire protocol directly: the client library's headers
// are not needed to build the program.
class OutputScales
{
public:
    // The scales, or an empty list when the compositor cannot be asked.
    static std::vector<int> query()
    {
        OutputScales connection;
        if (!connection.open())
            return {};
        return connection.ask();
    }

private:
    static constexpr std::uint32_t displayId = 1;
    static constexpr std::uint32_t registryId = 2;
    static constexpr std::chrono::milliseconds timeout{2000};

    struct Output
    {
        std::uint32_t name;
        std::uint32_t version;
        std::uint32_t id = 0;
        int scale = 1;
    };

    ~OutputScales()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open()
    {
        std::string problem;
        m_fd = StartUp::connectWaylandDisplay(&problem);
        return m_fd >= 0;
    }

    std::vector<int> ask()
    {
        send(displayId, 1, {registryId}); // wl_display.get_registry
        if (!roundTrip())
            return {};
        for (Output &output : m_outputs) {
            // wl_registry.bind; the scale event came with version 2.
            output.id = m_nextId++;
            const std::uint32_t version = std::min<std::uint32_t>(output.version, 2);
            std::vector<std::uint32_t> arguments{output.name};
            appendString(arguments, "wl_output");
            arguments.push_back(version);
            arguments.push_back(output.id);
            send(registryId, 0, arguments);
        }
        if (!roundTrip())
            return {};
        std::vector<int> scales;
        for (const Output &output : m_outputs)
            scales.push_back(output.scale);
        return scales;
    }

    static void appendString(std::vector<std::uint32_t> &words, const char *text)
    {
        const std::size_t length = std::strlen(text) + 1;
        words.push_back(static_cast<std::uint32_t>(length));
        std::vector<std::uint32_t> padded((length + 3) / 4, 0);
        std::memcpy(padded.data(), text, length);
        words.insert(words.end(), padded.begin(), padded.end());
    }

    void send(std::uint32_t object, std::uint16_t opcode, const std::vector<std::uint32_t> &arguments)
    {
        const auto size = static_cast<std::uint32_t>(8 + 4 * arguments.size());
        m_out.push_back(object);
        m_out.push_back(size << 16 | opcode);
        m_out.insert(m_out.end(), arguments.begin(), arguments.end());
    }

    // Sends what is queued with a wl_display.sync and handles events until
    // its callback is done.
    bool roundTrip()
    {
        const std::uint32_t callback = m_nextId++;
        send(displayId, 0, {callback});
        const char *bytes = reinterpret_cast<const char *>(m_out.data());
        std::size_t left = m_out.size() * 4;
        while (left > 0) {
            const ssize_t written = ::send(m_fd, bytes, left, MSG_NOSIGNAL);
            if (written < 0)
                return false;
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        m_out.clear();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (m_in.size() >= 8) {
                std::uint32_t header[2];
                std::memcpy(header, m_in.data(), 8);
                const std::size_t size = header[1] >> 16;
                if (size < 8 || m_in.size() < size)
                    break;
                const bool done = handle(header[0], header[1] & 0xffff, m_in.data() + 8, size - 8,
                                         callback);
                m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(size));
                if (done)
                    return true;
                if (m_failed)
                    return false;
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (wait.count() <= 0)
                return false;
            pollfd readable{m_fd, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(wait.count()));
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            m_in.insert(m_in.end(), buffer, buffer + got);
        }
    }

    // Returns true when the awaited callback is done.
    bool handle(std::uint32_t object, std::uint32_t opcode, const char *body, std::size_t size,
                std::uint32_t callback)
    {
        const auto word = [body, size](std::size_t index) {
            std::uint32_t value = 0;
            if (4 * index + 4 <= size)
                std::memcpy(&value, body + 4 * index, 4);
            return value;
        };
        if (object == displayId && opcode == 0) { // wl_display.error
            m_failed = true;
            return false;
        }
        if (object == callback)
            return true; // wl_callback.done
        if (object == registryId && opcode == 0) { // wl_registry.global
            const std::uint32_t length = word(1);
            const std::size_t versionIndex = 2 + (length + 3) / 4;
            if (length > 0 && 8 + length <= size
                && std::strncmp(body + 8, "wl_output", length) == 0)
                m_outputs.push_back({word(0), word(versionIndex)});
            return false;
        }
        for (Output &output : m_outputs) {
            if (output.id == object && opcode == 3) // wl_output.scale
                output.scale = std::max(1, static_cast<int>(word(0)));
        }
        return false;
    }

    int m_fd = -1;
    std::uint32_t m_nextId = registryId + 1;
    std::vector<std::uint32_t> m_out;
    std::vector<char> m_in;
    std::vector<Output> m_outputs;
    bool m_failed = false;
};

void drawWaylandInDevicePixels()
{
    // A connection handed over by the compositor is Qt's alone.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return;
    const std::vector<int> scales = OutputScales::query();
    bool scaled = false;
    QByteArray factors;
    for (int scale : scales) {
        scaled = scaled || scale != 1;
        if (!factors.isEmpty())
            factors += ';';
        factors += QByteArray::number(1.0 / scale, 'g', 8);
    }
    if (scaled)
        qputenv("QT_SCREEN_SCALE_FACTORS", factors);
}

} // namespace

// StartUp has put the platform that works into QT_QPA_PLATFORM.
void preparePlatformRendering()
{
    const std::string platform = StartUp::platformName(qgetenv("QT_QPA_PLATFORM").toStdString());
    if (platform.compare(0, 7, "wayland") == 0)
        drawWaylandInDevicePixels();
    else if (platform == "xcb" && X11Desktop::sixteenBitScreenWithArgbVisual())
        requestArgbVisual();
}
