// Sounds, voices and the sound manager.
//
// Loading and releasing a sound (what the resource manager does):
//   CSound* s = new CSound("se\\101");            // SE table: static 3D kind
//   CSound* m = new CSound(CSound::kStream, "bgm\\title");  // BGM table
// The name is a game path without extension, relative to the program
// folder; ".ogg" is appended. A loose file wins, else the pack file system
// is asked. A sound that failed to load (no device, missing or bad file) is
// a valid, silent object: IsLoaded() is false, Play returns null,
// Audio_StartBGM ignores it. Release with `delete s` (or s->~CTask through a
// CTask pointer); deleting the current music clears g_CurrentBGM and drops
// queued requests for it. Table volume commands use GetBuffer().
//
// Playing: PlaySE(sound, position or null, looped, keep) plays a voice now;
// QueueSE / QueueBGM queue it for the manager's next step. The manager
// holds every voice until its sound ends; a caller that wants to stop one
// early keeps the returned handle (StopSound), one that does not may drop it. Music: one piece
// at a time, g_CurrentBGM; StopBGM pauses it, ResumeBGM continues it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/oggstream.h"
#include "audio/soundbuffer.h"
#include "engine/task.h"
#include "platform/sound/sound.h"
#include "platform/sys/sync.h"

class CSoundVoice {
public:
    CSoundVoice() = default;
    virtual ~CSoundVoice();  // stops and releases the buffer, then the 3D buffer
    CSoundVoice(const CSoundVoice&) = delete;
    CSoundVoice& operator=(const CSoundVoice&) = delete;

    bool IsPlaying() const;

    uint8_t m_Near = 0;  // plays without 3D positioning
    uint8_t m_Keep = 0;  // owned by the sound manager
    std::shared_ptr<platform::SoundBuffer> m_Buffer;
    std::shared_ptr<platform::Sound3DBuffer> m_Buffer3D;
};

// A voice lives while it plays (the sound manager holds it) and while its
// caller keeps this handle.
using SoundVoicePtr = std::shared_ptr<CSoundVoice>;

class CSound : public CTask {
public:
    enum Kind : int { kStatic = 0, kStream = 1, kStatic3D = 2, kStream3D = 3 };
    static constexpr float kNearDistance = 5.0f;
    static constexpr float kMinDistance = 100.0f;
    static constexpr float kMaxDistance = 200.0f;

    CSound(int kind, const char* name);
    explicit CSound(const char* name);  // kStatic3D
    ~CSound() override;

    void Init(int kind);
    // 0 when loaded, -1 otherwise (no device, no file, bad data).
    int Load(const char* name);
    int LoadFile(const char* path);

    void Reset() override;   // full volume (raw 0) on the own buffer
    void Update() override;  // the task update only

    void PlayLooped();
    // A new voice duplicated from the own buffer; null when the sound did
    // not load or is not of a 3D kind. The manager lets it go once it stops.
    // With `keep` it is the manager's alone (null without a manager);
    // without, the caller may also hold it, to stop it early.
    SoundVoicePtr Play(const Vec3* position, bool looped, bool nearFlag, bool keep);

    const std::string& GetName() const { return m_Name; }
    int GetKind() const { return m_Kind; }
    bool IsLoaded() const;
    bool IsStreaming() const { return m_Kind == kStream || m_Kind == kStream3D; }
    CSoundBuffer* GetSoundBuffer() const;  // the static or the streaming buffer
    CStreamSoundBuffer* GetStreamBuffer() const { return m_StreamBuffer.get(); }
    CStaticSoundBuffer* GetStaticBuffer() const { return m_StaticBuffer.get(); }
    COggStream* GetStream() const { return m_Stream.get(); }
    // The platform buffer of the own voice (null when not loaded).
    std::shared_ptr<platform::SoundBuffer> GetBuffer() const;

private:
    int LoadFrom(const char* what, bool fromFile, const char* path);

    std::string m_Name;
    std::unique_ptr<CSoundVoice> m_OwnVoice;
    std::vector<uint8_t> m_Data;  // the Ogg bytes when they came from a pack
    std::unique_ptr<CStreamSoundBuffer> m_StreamBuffer;
    std::unique_ptr<CStaticSoundBuffer> m_StaticBuffer;
    std::unique_ptr<COggStream> m_Stream;
    int m_Kind = kStatic3D;
};

class CSoundManager : public CTask {
public:
    struct Request {
        uint32_t kind = 0;  // 0 music, 1 sound effect
        CSound* sound = nullptr;
        std::unique_ptr<Vec3> position;
    };

    CSoundManager() = default;
    ~CSoundManager() override;  // deletes the voices it keeps

    // Reaps stopped voices, then carries out the queued requests in order.
    void Update() override;

    void Queue(uint32_t kind, CSound* sound, const Vec3* position);
    void AddVoice(SoundVoicePtr voice);
    // Drops queued requests for a sound that is being deleted.
    void Forget(CSound* sound);
    size_t GetVoiceCount();
    size_t GetRequestCount();

private:
    // Its own leaf lock: window procedures and typed commands queue from
    // outside the frame lock. Nothing else is taken while it is held.
    platform::RecursiveLock m_Lock;
    std::vector<Request> m_Requests;
    std::vector<SoundVoicePtr> m_Voices;
};

extern CSoundManager* g_SoundManager;
extern CSound* g_CurrentBGM;

// Shows the title of music that starts (the note sign and the title as
// screen texts); set by the screen-text group. Null: nothing is shown.
using BGMTitleHandler = void (*)(const std::string& titleCp932);
extern BGMTitleHandler g_BGMTitleHandler;

SoundVoicePtr PlaySE(CSound* sound, const Vec3* position, bool looped, bool keep);
void QueueSE(CSound* sound, const Vec3* position);
void QueueBGM(CSound* sound);
void Audio_StartBGM(CSound* sound);
void StopBGM();
void ResumeBGM();
void StopSound(CSoundVoice* voice);
