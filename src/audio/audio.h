// The sound device and its 3D listener. CAudio is the process-wide holder:
// engine start-up creates it (no device yet), the program entry opens it
// with Initialize before the renderer, and shut-down deletes it (before the
// sound manager: buffers released afterwards stay safe).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vecmath.h"
#include "platform/sound/sound.h"

class CSoundDevice {
public:
    CSoundDevice() = default;
    virtual ~CSoundDevice();  // the listener, then the primary buffer, then the device

    // Opens the output of this run (SDL, or the null output when headless)
    // and makes the primary buffer. False when no output could be opened.
    bool Create(bool use3D);
    // The same on a chosen output (tests use the manual null output).
    bool Create(platform::SoundOutputKind kind, bool use3D);
    bool CreatePrimaryBuffer(bool use3D);

    platform::SoundDevice* GetDevice() const { return m_Device.get(); }
    platform::SoundListener* GetListener() const { return m_Listener.get(); }

private:
    std::unique_ptr<platform::SoundDevice> m_Device;
    bool m_Primary = false;
    std::shared_ptr<platform::SoundListener> m_Listener;
};

class CAudio {
public:
    CAudio();
    ~CAudio();
    CAudio(const CAudio&) = delete;
    CAudio& operator=(const CAudio&) = delete;

    // The window plays no part here; sound follows no window focus.
    void Initialize();
    void Initialize(platform::SoundOutputKind kind);
    bool IsCreated() const { return m_Created != 0; }

    // Moves the listener (deferred, then committed together). False
    // without a device or a listener.
    bool SetListener(const Vec3& position, const Vec3& front, const Vec3& top, const Vec3& velocity);
    // Distance from the listener to the point; without a listener, from the origin.
    float GetListenerDistance(const Vec3& point) const;

    CSoundDevice* GetSoundDevice() const { return m_Device; }

private:
    CSoundDevice* m_Device;  // owned
    uint8_t m_Created = 0;
    uint8_t m_3D = 1;
};

extern CAudio* g_Audio;

// The platform device of g_Audio when it opened, else null.
platform::SoundDevice* GetOpenSoundDevice();

// One line of the audio code into the engine log ("log\\torvi.txt").
void AudioLog(const std::string& line);
