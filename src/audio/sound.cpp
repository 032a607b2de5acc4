/*
 * Loads and plays Ogg sounds. A CSound opens its stream from a loose file or a pack entry and
 * gives it to a static or a streaming buffer. Play duplicates that buffer into a CSoundVoice,
 * placed in 3D or played without 3D. CSoundManager keeps voices alive under its lock until they
 * stop, and queues sound-effect and BGM requests that its Update carries out. g_CurrentBGM tracks
 * the one background track that Audio_StartBGM switches, StopBGM stops and ResumeBGM restarts.
 */
#include "audio/sound.h"

#include <algorithm>

#include "audio/audio.h"
#include "foundation/pack.h"
#include "foundation/util.h"

CSoundManager* g_SoundManager = nullptr;
CSound* g_CurrentBGM = nullptr;
BGMTitleHandler g_BGMTitleHandler = nullptr;

// --- CSoundVoice ---

CSoundVoice::~CSoundVoice() {
    if (m_Buffer) {
        // Stopping before the release silences the buffer even if another holder of the shared
        // pointer keeps it alive.
        m_Buffer->Stop();
        m_Buffer.reset();
    }
    m_Buffer3D.reset();
}

bool CSoundVoice::IsPlaying() const { return m_Buffer && (m_Buffer->GetStatus() & platform::kStatusPlaying); }

// --- CSound ---

CSound::CSound(int kind, const char* name) : m_Name(name ? name : "") {
    Init(kind);
    Load(name);
}

CSound::CSound(const char* name) : CSound(kStatic3D, name) {}

CSound::~CSound() {
    // Clearing these references first keeps StopBGM, ResumeBGM and queued requests from reaching a
    // deleted sound.
    if (g_CurrentBGM == this) g_CurrentBGM = nullptr;
    if (g_SoundManager) g_SoundManager->Forget(this);
    m_StaticBuffer.reset();
    m_StreamBuffer.reset();
    m_Stream.reset();
    if (m_OwnVoice) m_OwnVoice->m_Buffer.reset();  // borrowed from the buffer just deleted
    m_OwnVoice.reset();
    m_Data.clear();
}

// Replaces the voice and both buffers; afterwards exactly one buffer exists, streaming or static
// as IsStreaming decides.
void CSound::Init(int kind) {
    m_Kind = kind;
    m_OwnVoice = std::make_unique<CSoundVoice>();
    m_StaticBuffer.reset();
    m_StreamBuffer.reset();
    bool use3D = kind == kStatic3D || kind == kStream3D;
    if (IsStreaming())
        m_StreamBuffer = std::make_unique<CStreamSoundBuffer>(use3D);
    else
        m_StaticBuffer = std::make_unique<CStaticSoundBuffer>(use3D);
}

int CSound::Load(const char* name) {
    if (!name) return -1;
    // Name "x" becomes "x.ogg". A loose file under the program folder takes precedence; otherwise
    // the pack is asked for the relative name.
    std::string file = std::string(name) + ".ogg";
    std::string full = GetProgramDir() + file;
    if (FileExists(full)) return LoadFrom(file.c_str(), true, full.c_str());
    return LoadFrom(file.c_str(), false, nullptr);
}

int CSound::LoadFile(const char* path) {
    if (!path) return -1;
    return LoadFrom(path, true, path);
}

int CSound::LoadFrom(const char* what, bool fromFile, const char* path) {
    // Without an opened audio device nothing is loaded and -1 is returned.
    if (!g_Audio || !g_Audio->IsCreated()) return -1;
    // A second load starts from empty buffers, released before their stream.
    if (m_Stream) {
        // The old buffers decode from m_Stream, and the stream decodes from m_Data. So the
        // borrowed buffer handle goes first, new buffers are made, and the data is cleared last.
        m_OwnVoice->m_Buffer.reset();
        Init(m_Kind);
        m_Stream.reset();
        m_Data.clear();
    }
    m_Stream = std::make_unique<COggStream>();
    bool opened;
    if (fromFile) {
        opened = m_Stream->OpenFile(path);
    } else {
        PackBuffer bytes;
        uint32_t size = 0;
        opened = false;
        // The load must succeed and deliver a non-null block before size bytes are copied from it.
        if (g_PackList && g_PackList->LoadFile(&bytes, what, &size) && bytes) {
            // Our own copy: the pack entry is released at once.
            m_Data.assign(bytes.get(), bytes.get() + size);
            bytes.reset();
            g_PackList->UnloadFile(what);
            // m_Data stays alive as long as the stream opened on it, because it is cleared only
            // after the stream is reset.
            opened = m_Stream->OpenMemory(m_Data.data(), static_cast<uint32_t>(m_Data.size()));
        }
    }
    if (!opened) {
        AudioLog(std::string("CSound::Load: cannot open \"") + what + "\"");
        return -1;
    }
    CSoundDevice* device = g_Audio->GetSoundDevice();
    CSoundBuffer* buffer = GetSoundBuffer();
    bool created = m_StreamBuffer ? m_StreamBuffer->Create(device, m_Stream.get())
                                  : m_StaticBuffer->Create(device, m_Stream.get());
    if (!created) {
        AudioLog(std::string("CSound::Load: cannot make a buffer for \"") + what + "\"");
        return -1;
    }
    // The own voice shares the buffer's platform buffer, and Play duplicates from it. A sound
    // whose load failed therefore has no buffer to play.
    m_OwnVoice->m_Buffer = buffer->GetBuffer();
    return 0;
}

CSoundBuffer* CSound::GetSoundBuffer() const {
    if (m_StreamBuffer) return m_StreamBuffer.get();
    return m_StaticBuffer.get();
}

bool CSound::IsLoaded() const {
    CSoundBuffer* b = GetSoundBuffer();
    return b && b->GetStream() != nullptr;
}

std::shared_ptr<platform::SoundBuffer> CSound::GetBuffer() const {
    return m_OwnVoice ? m_OwnVoice->m_Buffer : nullptr;
}

void CSound::Reset() {
    // Raw full volume: the scaled SetVolume(0) would mean silence.
    if (CSoundBuffer* b = GetSoundBuffer()) b->SetVolumeRaw(0);
}

void CSound::Update() { CTask::Update(); }

void CSound::PlayLooped() {
    CSoundBuffer* b = GetSoundBuffer();
    if (!b) return;
    b->SetVolumeRaw(0);
    b->SetPanRaw(0);
    b->Play(true);
}

SoundVoicePtr CSound::Play(const Vec3* position, bool looped, bool nearFlag, bool keep) {
    platform::SoundDevice* device = GetOpenSoundDevice();
    std::shared_ptr<platform::SoundBuffer> own = GetBuffer();
    if (!device || !own) return nullptr;
    auto voice = std::make_shared<CSoundVoice>();
    // A voice plays near, without 3D, when nearFlag is set, no position is given, or the point
    // lies closer to the listener than kNearDistance.
    voice->m_Near = (nearFlag || !position || g_Audio->GetListenerDistance(*position) < kNearDistance) ? 1 : 0;
    voice->m_Keep = keep ? 1 : 0;
    // Each play gets its own duplicate, so one sound can overlap itself. If either the duplicate
    // or its 3D interface is missing, null is returned without playing.
    voice->m_Buffer = device->DuplicateBuffer(own);
    voice->m_Buffer3D = platform::Sound3DBuffer::Query(voice->m_Buffer);
    if (!voice->m_Buffer || !voice->m_Buffer3D) return nullptr;
    if (voice->m_Near) {
        voice->m_Buffer3D->SetMode(platform::Sound3DMode::Disable);
    } else {
        voice->m_Buffer3D->SetPosition(*position);
        voice->m_Buffer3D->SetMinDistance(kMinDistance);
        voice->m_Buffer3D->SetMaxDistance(kMaxDistance);
    }
    if (keep && !g_SoundManager) return nullptr;  // nobody would reap it
    voice->m_Buffer->Play(looped);
    // Voices nobody holds end with their sound: the manager lets them go.
    if (g_SoundManager) g_SoundManager->AddVoice(voice);
    return voice;
}

// --- CSoundManager ---

CSoundManager::~CSoundManager() {
    std::vector<SoundVoicePtr> voices;
    {
        platform::LockGuard g(m_Lock);
        voices.swap(m_Voices);
        m_Requests.clear();
    }
    voices.clear();  // outside the lock: a voice's last owner stops its buffer
    if (g_SoundManager == this) g_SoundManager = nullptr;
}

void CSoundManager::Queue(uint32_t kind, CSound* sound, const Vec3* position) {
    Request r;
    r.kind = kind;
    r.sound = sound;
    // The position is copied, so the caller's Vec3 may be gone before Update runs the request.
    if (position) r.position = std::make_unique<Vec3>(*position);
    platform::LockGuard g(m_Lock);
    m_Requests.push_back(std::move(r));
}

void CSoundManager::AddVoice(SoundVoicePtr voice) {
    if (!voice) return;
    platform::LockGuard g(m_Lock);
    m_Voices.push_back(std::move(voice));
}

void CSoundManager::Forget(CSound* sound) {
    platform::LockGuard g(m_Lock);
    // Requests that name a deleted sound stay queued with a null sound. Update skips such sound
    // effects, and Audio_StartBGM returns at once for a null sound.
    for (Request& r : m_Requests) {
        if (r.sound == sound) r.sound = nullptr;
    }
}

size_t CSoundManager::GetVoiceCount() {
    platform::LockGuard g(m_Lock);
    return m_Voices.size();
}

size_t CSoundManager::GetRequestCount() {
    platform::LockGuard g(m_Lock);
    return m_Requests.size();
}

void CSoundManager::Update() {
    CTask::Update();

    // Voices are only removed here, so the snapshot's stopped ones are still ours.
    std::vector<SoundVoicePtr> voices;
    {
        platform::LockGuard g(m_Lock);
        // Buffer status is queried on this copy, outside the lock.
        voices = m_Voices;
    }
    std::vector<SoundVoicePtr> finished;
    for (const SoundVoicePtr& v : voices) {
        // A voice counts as finished when it has no buffer or its buffer no longer reports
        // playing, so a looped voice stays until stopped.
        if (!v->m_Buffer || !v->IsPlaying()) finished.push_back(v);
    }
    voices.clear();
    if (!finished.empty()) {
        platform::LockGuard g(m_Lock);
        auto dead = [&](const SoundVoicePtr& v) {
            return std::find(finished.begin(), finished.end(), v) != finished.end();
        };
        // Voices added since the snapshot are not in finished and stay in the list.
        m_Voices.erase(std::remove_if(m_Voices.begin(), m_Voices.end(), dead), m_Voices.end());
    }
    finished.clear();  // the last owner of a voice nobody holds deletes it here

    std::vector<Request> requests;
    {
        platform::LockGuard g(m_Lock);
        // The whole queue is taken at once, so requests queued while these run wait for the next
        // Update.
        requests.swap(m_Requests);
    }
    for (Request& r : requests) {
        // Kind 0 is a BGM switch and kind 1 a sound effect, as QueueBGM and QueueSE post them. An
        // effect without a position plays near.
        if (r.kind == 0) {
            Audio_StartBGM(r.sound);
        } else if (r.kind == 1 && r.sound) {
            r.sound->Play(r.position.get(), false, r.position == nullptr, true);
        }
    }
}

// --- playing ---

SoundVoicePtr PlaySE(CSound* sound, const Vec3* position, bool looped, bool keep) {
    if (!sound) return nullptr;
    // Without a position the effect plays near, with no 3D placement.
    return sound->Play(position, looped, position == nullptr, keep);
}

void QueueSE(CSound* sound, const Vec3* position) {
    if (g_SoundManager) g_SoundManager->Queue(1, sound, position);
}

void QueueBGM(CSound* sound) {
    if (g_SoundManager) g_SoundManager->Queue(0, sound, nullptr);
}

void Audio_StartBGM(CSound* sound) {
    // Only a loaded streaming sound can become BGM. Asking again for the current track leaves it
    // playing without a restart.
    if (!sound || !sound->GetStreamBuffer() || !sound->GetStreamBuffer()->GetStream()) return;
    if (sound == g_CurrentBGM) return;
    std::string title;
    // The title is read before the switch so the handler can be told once the new track is
    // playing.
    sound->GetStreamBuffer()->GetTag(1, &title);
    sound->Reset();
    // StopBGM still sees the previous track here, because g_CurrentBGM is updated last.
    StopBGM();
    if (CSoundBuffer* b = sound->GetSoundBuffer()) {
        b->SetVolumeRaw(0);
        b->SetPanRaw(0);
        b->Play(true);
    }
    if (!title.empty() && g_BGMTitleHandler) g_BGMTitleHandler(title);
    g_CurrentBGM = sound;
}

void StopBGM() {
    if (!g_CurrentBGM) return;
    // g_CurrentBGM is kept, so ResumeBGM can restart the same track and Audio_StartBGM still
    // treats it as current.
    if (CSoundBuffer* b = g_CurrentBGM->GetSoundBuffer()) b->Stop();
}

void ResumeBGM() {
    if (!g_CurrentBGM || !g_CurrentBGM->IsStreaming()) return;
    if (CStreamSoundBuffer* b = g_CurrentBGM->GetStreamBuffer()) b->Play(false);
}

void StopSound(CSoundVoice* voice) {
    // The stopped voice stays in the manager until its next Update finds it not playing and drops
    // it.
    if (voice && voice->m_Buffer) voice->m_Buffer->Stop();
}
