// Makes the sample game's sounds: every effect as mono Ogg Vorbis and the
// music as stereo Ogg Vorbis with its title and loop tags, plus the small
// Ogg fixtures of the audio tests. Each sound is synthesised here, written
// as a WAV file and encoded by oggenc (vorbis-tools).
//
//   gen_sounds DATA_DIR [FIXTURE_DIR]
//
// Writes DATA_DIR/se/*.ogg, DATA_DIR/bgm/*.ogg, DATA_DIR/init/se.txt and
// DATA_DIR/init/bgm.txt (CR LF), and with FIXTURE_DIR the test fixtures.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Only Osc and Sweep use this, to turn a cycle count into radians for the sine wave.
constexpr double kPi = 3.14159265358979;

// One sound ready for WriteWav: sample rate, channel count and samples. Mono fills it at 22050 Hz;
// Music sets two channels and its own rate.
struct Pcm {
    int rate = 22050;
    int channels = 1;
    std::vector<float> s;  // interleaved, -1..1

    // Number of frames: one sample per channel per frame, so 1000 stereo samples make 500 frames.
    size_t Frames() const { return s.size() / channels; }
};

// A small deterministic noise source, so the output does not change between runs.
struct Noise {
    // A fixed start state, so every run draws the same sequence. A seed is applied by changing x
    // before the first Next call.
    uint32_t x = 2463534242u;
    // One xorshift step (shifts 13, 17, 5), then maps the 32-bit state onto -1..1: 0 gives -1 and
    // 2^31 gives 0.
    float Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x) / 2147483648.0f - 1.0f;
    }
};

// --- building blocks on a mono track ---

using Track = std::vector<float>;

// Adds `add` into t starting at sample `at`, scaled by gain. t is grown with silence first, so a
// clip may start past t's end.
void Mix(Track& t, size_t at, const Track& add, float gain = 1.0f) {
    if (t.size() < at + add.size()) t.resize(at + add.size(), 0.0f);
    for (size_t i = 0; i < add.size(); ++i) t[at + i] += add[i] * gain;
}

// Exponential decay envelope with a short attack.
Track Env(Track t, int rate, double attack, double decay) {
    // A linear ramp up to full level over `attack` seconds, times exp(-time/decay). At time ==
    // decay the level is about 0.37. A zero attack or decay turns that part off.
    for (size_t i = 0; i < t.size(); ++i) {
        double time = double(i) / rate;
        double a = attack > 0 ? std::min(1.0, time / attack) : 1.0;
        double d = decay > 0 ? std::exp(-time / decay) : 1.0;
        t[i] *= static_cast<float>(a * d);
    }
    return t;
}

// The order matters: Effect picks a wave by casting n % 4, so 0..3 must stay sine, square, saw,
// triangle.
enum Wave { kSine, kSquare, kSaw, kTriangle };

// Reads one cycle at the fractional part of phase, so any phase value wraps. Square and saw swing
// ±0.7, sine and triangle ±1. Mono and Music rescale the result afterwards.
float Osc(Wave w, double phase) {
    double p = phase - std::floor(phase);
    switch (w) {
        case kSine: return static_cast<float>(std::sin(2 * kPi * p));
        case kSquare: return p < 0.5 ? 0.7f : -0.7f;
        case kSaw: return static_cast<float>(1.4 * p - 0.7);
        case kTriangle: return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    }
    return 0;
}

// A tone sweeping from f0 to f1 (exponentially) over the duration.
Track Sweep(int rate, Wave w, double f0, double f1, double dur) {
    // The frequency moves by a constant ratio per sample, f0 * (f1/f0)^(i/n), so for 100→400 Hz it
    // passes 200 Hz halfway. Summing the phase keeps the wave smooth while the pitch changes.
    size_t n = static_cast<size_t>(dur * rate);
    Track t(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double f = f0 * std::pow(f1 / f0, double(i) / std::max<size_t>(n, 1));
        t[i] = Osc(w, phase);
        phase += f / rate;
    }
    return t;
}

// With f0 == f1 the ratio is 1, so the pitch stays fixed.
Track Tone(int rate, Wave w, double f, double dur) { return Sweep(rate, w, f, f, dur); }

// Noise through a one-pole low-pass; `cutoff` 0..1 (1: unfiltered).
Track NoiseBurst(int rate, double dur, double cutoff, uint32_t seed) {
    // Each seed gets its own start state by multiplying the seed and XOR-ing it into the default
    // state.
    Noise n;
    n.x ^= seed * 2654435761u;
    Track t(static_cast<size_t>(dur * rate));
    float y = 0;
    for (float& v : t) {
        // One-pole low-pass: y moves a fraction `cutoff` of the way to each new noise sample. With
        // 1 the output is the raw noise; smaller values give a duller sound.
        y += static_cast<float>(cutoff) * (n.Next() - y);
        v = y;
    }
    return t;
}

// Scales so the largest magnitude equals peak. An all-zero track is left untouched instead of
// dividing by zero.
void Normalize(Track& t, float peak) {
    float m = 0;
    for (float v : t) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (float& v : t) v *= peak / m;
}

// Every effect goes through here, so all effects share a peak of 0.8 whatever their mix levels
// were.
Pcm Mono(Track t, int rate = 22050) {
    Normalize(t, 0.8f);
    Pcm p;
    p.rate = rate;
    p.s = std::move(t);
    return p;
}

// --- the effects ---

uint32_t Hash(const std::string& s) {
    // Per byte: XOR in the byte, then multiply. The same name always gives the same value, which
    // Effect uses for seeds and lengths.
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// A short melodic cue: notes (semitones above base) of equal length.
Track Cue(int rate, Wave w, double base, const std::vector<int>& notes, double noteDur, double decay) {
    // Each note starts `step` samples after the previous one but lasts 1.6 × noteDur, so it rings
    // into the next note. Total length is (count−1)·step + 1.6·noteDur·rate. Example: menu_enter
    // at 660 Hz with {0, 7, 12} plays about 660, 989 and 1320 Hz.
    Track t;
    size_t step = static_cast<size_t>(noteDur * rate);
    for (size_t i = 0; i < notes.size(); ++i) {
        double f = base * std::pow(2.0, notes[i] / 12.0);
        Mix(t, i * step, Env(Tone(rate, w, f, noteDur * 1.6), rate, 0.003, decay));
    }
    return t;
}

// A filtered noise crack over a sine that falls from 2·body to body Hz. Both parts have a
// near-instant attack.
Track Gunshot(int rate, double body, double crack, double len, uint32_t seed) {
    Track t = Env(NoiseBurst(rate, len, crack, seed), rate, 0.0005, len / 4);
    Mix(t, 0, Env(Sweep(rate, kSine, body * 2, body, len), rate, 0.0005, len / 3), 0.8f);
    return t;
}

// Each click mixes filtered noise with a short square tone; the tone is 25% higher per click.
// Clicks start i·gap seconds apart, and seed + i gives each one different noise.
Track Clicks(int rate, int count, double gap, double pitch, uint32_t seed) {
    Track t;
    for (int i = 0; i < count; ++i) {
        Track c = Env(NoiseBurst(rate, 0.05, 0.6, seed + i), rate, 0.0005, 0.008);
        Mix(c, 0, Env(Tone(rate, kSquare, pitch * (1 + 0.25 * i), 0.04), rate, 0.0005, 0.01), 0.5f);
        Mix(t, static_cast<size_t>(i * gap * rate), c);
    }
    return t;
}

// Like Gunshot, but with a slower attack and a longer, lower rumble that falls from 2.5·rumble to
// rumble Hz.
Track Explosion(int rate, double len, double cutoff, double rumble, uint32_t seed) {
    Track t = Env(NoiseBurst(rate, len, cutoff, seed), rate, 0.002, len / 3.5);
    Mix(t, 0, Env(Sweep(rate, kSine, rumble * 2.5, rumble, len), rate, 0.002, len / 3), 0.7f);
    return t;
}

// Chooses a sound by matching the name in order: weapon prefixes first, then 550..554, then exact
// names, and last the number read from the name. Any other weapon suffix, not only _shift, gets
// the rising saw.
Pcm Effect(const std::string& name) {
    const int r = 22050;
    uint32_t h = Hash(name);
    auto weapon = [&](const std::string& w, double pitch) -> Pcm {
        // Example for usp (pitch 180): crack 0.5 + 180/2000 = 0.59. The length is 0.25 plus 0 to 4
        // steps of 0.03 s picked by the hash, so 0.25..0.37 s.
        if (name == w + "_fire") return Mono(Gunshot(r, pitch, 0.5 + pitch / 2000, 0.25 + (h % 5) * 0.03, h));
        if (name == w + "_reload") return Mono(Clicks(r, 3, 0.22, pitch * 4, h));
        return Mono(Env(Sweep(r, kSaw, pitch * 2, pitch * 4, 0.18), r, 0.002, 0.08));  // _shift
    };
    const char* weapons[] = {"usp", "de", "m4a1", "m3", "p90", "awp"};
    const double pitches[] = {180, 120, 150, 90, 210, 70};
    for (int i = 0; i < 6; ++i) {
        std::string w = weapons[i];
        if (name.rfind(w + "_", 0) == 0) return weapon(w, pitches[i]);
    }
    // The third digit d sets the size: 552 gives a 0.9 s burst, cutoff 0.29 and a 56 Hz rumble.
    if (name.size() == 3 && name[0] == '5' && name[1] == '5')  // 550..554: explosions
        return Mono(Explosion(r, 0.7 + (name[2] - '0') * 0.1, 0.15 + (name[2] - '0') * 0.07, 40 + (name[2] - '0') * 8, h));
    if (name == "dryfire") return Mono(Clicks(r, 1, 0, 1500, h));
    if (name == "bladereload") return Mono(Env(Sweep(r, kSaw, 400, 2400, 0.3), r, 0.01, 0.12));
    if (name == "ric_metal0") return Mono(Env(Sweep(r, kTriangle, 3200, 1800, 0.35), r, 0.001, 0.09));
    if (name == "ric_metal1") return Mono(Env(Sweep(r, kTriangle, 2600, 3400, 0.3), r, 0.001, 0.08));
    if (name == "vitalcheck") return Mono(Cue(r, kSine, 880, {0, 0}, 0.14, 0.05));
    if (name == "menu_move") return Mono(Cue(r, kSquare, 1320, {0}, 0.05, 0.02));
    if (name == "menu_enter") return Mono(Cue(r, kSquare, 660, {0, 7, 12}, 0.06, 0.05));
    if (name == "overweapon") return Mono(Env(Sweep(r, kSaw, 200, 1600, 0.5), r, 0.02, 0.3));
    if (name == "complete") return Mono(Cue(r, kTriangle, 523, {0, 4, 7, 12, 7, 12}, 0.11, 0.12));
    if (name == "zoom") return Mono(Env(Sweep(r, kSine, 900, 500, 0.12), r, 0.002, 0.05));
    if (name == "regenerate") return Mono(Cue(r, kSine, 440, {0, 5, 9}, 0.08, 0.08));
    if (name == "quitspecialmove") return Mono(Env(Sweep(r, kSquare, 1000, 150, 0.45), r, 0.005, 0.25));
    if (name == "spawn") return Mono(Env(Sweep(r, kSine, 200, 1200, 0.4), r, 0.05, 0.3));
    if (name == "resulttitle") return Mono(Cue(r, kSquare, 392, {0, 12}, 0.12, 0.1));
    if (name == "resultvalue") return Mono(Cue(r, kTriangle, 1047, {0}, 0.06, 0.03));
    if (name == "resultrank") return Mono(Cue(r, kSaw, 262, {0, 4, 7, 12}, 0.09, 0.15));
    if (name == "eyecatch") return Mono(Cue(r, kTriangle, 587, {0, 7, 12, 19}, 0.1, 0.2));
    if (name == "110") return Mono(Cue(r, kSine, 784, {12, 0}, 0.12, 0.1));  // start-up chime
    if (name == "160") return Mono(Clicks(r, 2, 0.06, 2400, h));            // the snapshot shutter
    // The other numbered cues: a two-note figure whose pitch and shape follow the number.
    int n = std::atoi(name.c_str());
    // Example 164: 164 % 4 = 0 gives sine, and the base is 220·2^(20/12) ≈ 698 Hz. The notes are
    // {0, 3+3, 12}, each 0.07 + 4·0.015 = 0.13 s.
    Wave w = static_cast<Wave>(n % 4);
    double base = 220 * std::pow(2.0, (n % 24) / 12.0);
    return Mono(Cue(r, w, base, {0, static_cast<int>(n % 7) + 3, (n % 3 == 0) ? 0 : 12}, 0.07 + (n % 5) * 0.015, 0.06));
}

// --- music: a bass line, chords and a lead, in bars ---

Pcm Music(double bpm, int rate, const std::vector<int>& roots, int leadSeed, double bars) {
    Pcm p;
    p.rate = rate;
    p.channels = 2;
    // Beats last 60/bpm seconds, and a bar is 4 beats. The length is rounded down to whole frames.
    double beat = 60.0 / bpm;
    size_t frames = static_cast<size_t>(bars * 4 * beat * rate);
    Track left(frames, 0.0f), right(frames, 0.0f);
    Noise n;
    // leadSeed shifts the noise state, so each piece gets its own lead melody from the same code.
    n.x += leadSeed;
    int totalBeats = static_cast<int>(bars * 4);
    for (int b = 0; b < totalBeats; ++b) {
        // The root changes every bar and cycles through roots. It counts semitones above 55 Hz.
        int root = roots[(b / 4) % roots.size()];
        double f = 55.0 * std::pow(2.0, root / 12.0);
        size_t at = static_cast<size_t>(b * beat * rate);
        Track bass = Env(Tone(rate, kSaw, f, beat), rate, 0.005, beat / 2);
        Mix(left, at, bass, 0.5f);
        Mix(right, at, bass, 0.5f);
        if (b % 2 == 0) {
            Track kick = Env(Sweep(rate, kSine, 150, 45, beat / 2), rate, 0.001, beat / 6);
            Mix(left, at, kick, 0.6f);
            Mix(right, at, kick, 0.6f);
        }
        // A chord 1, 1⅓ and 1⅔ octaves above the root. It is louder on the left, while the lead is
        // louder on the right, which spreads the parts across the stereo field.
        for (int k : {12, 16, 19}) {
            Track pad = Env(Tone(rate, kTriangle, f * std::pow(2.0, k / 12.0), beat), rate, 0.02, beat);
            Mix(left, at, pad, 0.12f);
            Mix(right, at, pad, 0.08f);
        }
        static const int scale[] = {0, 2, 3, 5, 7, 8, 10, 12};
        for (int half = 0; half < 2; ++half) {
            // The note is read before Next() is called, so the first lead note uses the seeded
            // state itself. Each beat gets two half-beat notes, two octaves up on the scale.
            int note = scale[(n.x >> 8) % 8] + 24;
            n.Next();
            Track lead = Env(Tone(rate, kSquare, f * std::pow(2.0, note / 12.0), beat / 2), rate, 0.005, beat / 4);
            size_t la = at + static_cast<size_t>(half * beat / 2 * rate);
            Mix(left, la, lead, 0.10f);
            Mix(right, la, lead, 0.16f);
        }
    }
    float m = 0;
    // One peak is taken across both channels together, so scaling to 0.8 keeps the left/right
    // balance.
    for (size_t i = 0; i < frames; ++i) m = std::max({m, std::fabs(left[i]), std::fabs(right[i])});
    p.s.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        p.s[2 * i] = left[i] * 0.8f / m;
        p.s[2 * i + 1] = right[i] * 0.8f / m;
    }
    return p;
}

// --- output ---

bool WriteWav(const fs::path& path, const Pcm& p) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    // 16-bit samples use two bytes each. The RIFF size counts the 36 header bytes after the size
    // field plus the data.
    uint32_t bytes = static_cast<uint32_t>(p.s.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 is integer PCM. Then come channels, rate, bytes per second, bytes per frame and 16
    // bits per sample.
    u16(1);
    u16(static_cast<uint16_t>(p.channels));
    u32(static_cast<uint32_t>(p.rate));
    u32(static_cast<uint32_t>(p.rate * p.channels * 2));
    u16(static_cast<uint16_t>(p.channels * 2));
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (float v : p.s) {
        // Samples are clamped to -1..1 before scaling, so a value like 1.2 becomes 32767 instead
        // of wrapping around.
        int s = static_cast<int>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767));
        u16(static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    // The stream state reflects every write above, so any failed write returns false.
    return static_cast<bool>(f);
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Wraps the string in single quotes for the shell; an embedded quote closes, escapes and
    // reopens, so it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Encodes p into `out` with the given comments ("NAME=value", UTF-8).
bool Encode(const fs::path& out, const Pcm& p, const std::vector<std::string>& comments, int quality) {
    // The temp name includes the process id, and the file is removed whether or not oggenc
    // succeeds.
    fs::path wav = fs::temp_directory_path() / ("gen_sounds_" + std::to_string(::getpid()) + ".wav");
    if (!WriteWav(wav, p)) return false;
    // The UTF-8 locale makes oggenc take the comments as UTF-8. The fixed serial number keeps the
    // output the same across runs.
    std::string cmd = "LC_ALL=C.UTF-8 oggenc -Q --serial 1 -q " + std::to_string(quality);
    for (const std::string& c : comments) cmd += " -c " + Quote(c);
    cmd += " -o " + Quote(out.string()) + " " + Quote(wav.string());
    int rc = std::system(cmd.c_str());
    fs::remove(wav);
    if (rc != 0) {
        std::fprintf(stderr, "gen_sounds: oggenc failed for %s\n", out.string().c_str());
        return false;
    }
    return true;
}

bool WriteList(const fs::path& path, const std::vector<std::string>& lines) {
    std::ofstream f(path, std::ios::binary);
    // Binary mode stops the CR LF line endings from being translated on write.
    for (const std::string& l : lines) f << l << "\r\n";
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_sounds DATA_DIR [FIXTURE_DIR]\n");
        return 2;
    }
    fs::path data = argv[1];
    fs::create_directories(data / "se");
    fs::create_directories(data / "bgm");
    fs::create_directories(data / "init");
    bool ok = true;

    // The effects the resource manager loads by built-in name, the start-up
    // pair, and the list-loaded cues named by the game code.
    std::vector<std::string> builtIn;
    // Takes 101..117 except 110 and 115; 110 is added to the full list separately below.
    for (int i = 101; i <= 117; ++i)
        if (i != 110 && i != 115) builtIn.push_back(std::to_string(i));
    for (const char* s : {"complete", "bladereload", "ric_metal0", "ric_metal1", "160", "164", "165", "166", "dryfire"})
        builtIn.push_back(s);
    for (const char* w : {"usp", "de", "m4a1", "m3", "p90", "awp"})
        for (const char* c : {"_fire", "_reload", "_shift"}) builtIn.push_back(std::string(w) + c);
    for (int i = 550; i <= 554; ++i) builtIn.push_back(std::to_string(i));
    std::vector<std::string> listed = {"vitalcheck", "menu_move",   "menu_enter",  "overweapon",
                                       "zoom",       "regenerate",  "quitspecialmove", "spawn",
                                       "resulttitle", "resultvalue", "resultrank"};
    std::vector<std::string> all = builtIn;
    all.push_back("110");
    all.push_back("eyecatch");
    all.insert(all.end(), listed.begin(), listed.end());
    // Encode is called before `&& ok`, so one failure never skips the files after it.
    for (const std::string& name : all) ok = Encode(data / "se" / (name + ".ogg"), Effect(name), {}, 0) && ok;

    std::vector<std::string> seList;
    // Only the list-loaded cues go into se.txt, written as backslash paths without extension.
    for (const std::string& n : listed) seList.push_back("se\\" + n);
    ok = WriteList(data / "init" / "se.txt", seList) && ok;

    // Music: a two-bar intro, then a loop of four bars played endlessly.
    {
        const double bpm = 128, beat = 60.0 / bpm;
        const int rate = 44100;
        Pcm theme = Music(bpm, rate, {0, 8, 3, 10}, 7, 6);
        // The loop tags count frames. At 128 bpm a beat is 0.46875 s, so the two-bar intro ends at
        // 3.75 s = 165375 frames. Six bars are 496125 frames, which leaves a loop length of
        // 330750.
        uint32_t loopStart = static_cast<uint32_t>(2 * 4 * beat * rate);
        uint32_t loopLength = static_cast<uint32_t>(theme.Frames()) - loopStart;
        ok = Encode(data / "bgm" / "theme.ogg", theme,
                    {"TITLE=Torvi のテーマ", "ARTIST=Torvi", "LOOPSTART=" + std::to_string(loopStart),
                     "LOOPLENGTH=" + std::to_string(loopLength)},
                    -1) && ok;
    }
    {
        const int rate = 22050;
        Pcm battle = Music(150, rate, {5, 3, 0, 10}, 11, 4);
        // LOOPSTART=0 with no length tag: the whole four bars repeat.
        ok = Encode(data / "bgm" / "battle.ogg", battle, {"TITLE=Battle Drive", "LOOPSTART=0"}, -1) && ok;
    }
    ok = WriteList(data / "init" / "bgm.txt", {"bgm\\theme", "bgm\\battle"}) && ok;

    if (argc >= 3) {
        fs::path fx = argv[2];
        fs::create_directories(fx);
        // A steady tone with hard edges: sound starts and ends on known frames.
        Pcm tone = Mono(Tone(44100, kSine, 440, 0.5), 44100);
        // 0.5 s at 44100 Hz gives 22050 frames, and the sine starts at phase 0.
        ok = Encode(fx / "tone_mono.ogg", tone, {"TITLE=tone"}, 2) && ok;
        // 2 bars at 120 bpm are 8 half-second beats, or 176400 frames. The tags mark the second
        // second of the piece as the loop, played once.
        Pcm music = Music(120, 44100, {0, 5}, 3, 2);  // 4 s, stereo
        ok = Encode(fx / "music_stereo.ogg", music, {"LOOPSTART=44100", "LOOPLENGTH=44100", "LOOPCOUNT=1"}, -1) && ok;
    }
    // Exit codes: 1 if any file failed, 2 for bad usage, 0 otherwise.
    return ok ? 0 : 1;
}
