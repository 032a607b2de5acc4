/*
 * Opens and holds the platform sound output. CAudio owns one CSoundDevice, whose Create opens a
 * device and makes the primary buffer with a 16-bit 44100 Hz PCM format. In 3D mode it also keeps
 * the device's listener. CAudio then moves that listener and measures distances from it, and
 * GetOpenSoundDevice hands the device to other audio code only once Initialize succeeded.
 */
#include "audio/audio.h"

#include "foundation/log.h"
#include "platform/sys/options.h"

CAudio* g_Audio = nullptr;

void AudioLog(const std::string& line) { WriteLogLine("log\\torvi.txt", line + "\n"); }

// --- CSoundDevice ---

CSoundDevice::~CSoundDevice() {
    m_Listener.reset();
    m_Primary = false;
    m_Device.reset();
}

bool CSoundDevice::Create(bool use3D) {
    return Create(platform::IsHeadless() ? platform::SoundOutputKind::NullRealtime : platform::SoundOutputKind::Sdl,
                  use3D);
}

bool CSoundDevice::Create(platform::SoundOutputKind kind, bool use3D) {
    // A repeated Create first drops the old listener and the primary flag, so CreatePrimaryBuffer
    // runs anew on the newly opened device.
    m_Listener.reset();
    m_Primary = false;
    std::string error;
    auto device = platform::SoundDevice::Open(kind, &error);
    if (!device) {
        AudioLog("CSoundDevice::Create: no sound output (" + error + ")");
        return false;
    }
    m_Device = std::move(device);
    // Its result is not checked: Create reports success once a device opened, even if no primary
    // buffer or listener came with it.
    CreatePrimaryBuffer(use3D);
    return true;
}

bool CSoundDevice::CreatePrimaryBuffer(bool use3D) {
    if (!m_Device) return false;
    // A second call keeps the existing primary buffer and listener.
    if (m_Primary) return true;
    if (!m_Device->CreatePrimaryBuffer(use3D)) return false;
    m_Primary = true;
    m_Device->SetPrimaryFormat(platform::MakePcmFormat(1, 44100, 16));
    if (use3D) m_Listener = m_Device->GetListener();
    return true;
}

// --- CAudio ---

CAudio::CAudio() : m_Device(new CSoundDevice()) {}

CAudio::~CAudio() { delete m_Device; }

// m_3D is 1 from construction, so the listener is fetched; IsCreated afterwards reports whether a
// device opened.
void CAudio::Initialize() { m_Created = m_Device->Create(m_3D != 0) ? 1 : 0; }

void CAudio::Initialize(platform::SoundOutputKind kind) { m_Created = m_Device->Create(kind, m_3D != 0) ? 1 : 0; }

bool CAudio::SetListener(const Vec3& position, const Vec3& front, const Vec3& top, const Vec3& velocity) {
    platform::SoundListener* l = m_Device ? m_Device->GetListener() : nullptr;
    if (!m_Device || !m_Device->GetDevice() || !l) return false;
    l->SetPosition(position, true);
    l->SetOrientation(front, top, true);  // a degenerate pair keeps the last orientation
    l->SetVelocity(velocity, true);
    l->CommitDeferred();
    return true;
}

float CAudio::GetListenerDistance(const Vec3& point) const {
    platform::SoundListener* l = m_Device ? m_Device->GetListener() : nullptr;
    Vec3 at = l ? l->GetPosition() : Vec3();
    return Vec3Length(point - at);
}

platform::SoundDevice* GetOpenSoundDevice() {
    // Stays null until Initialize has opened a device, so CSound::Play and others never reach a
    // device that failed to open.
    if (!g_Audio || !g_Audio->IsCreated()) return nullptr;
    return g_Audio->GetSoundDevice()->GetDevice();
}
