// The result screen of a won round: the camera circles the local player, the
// "missioncomplete" picture shows with the sound "complete", and a column of
// labelled values builds up at the right edge one line every half second.
// It is all screen texts and one sprite, owned by their groups afterwards,
// so a second call (a replayed demo) stacks a second set on the first.
//
//   ShowResultScreen(75, 12, 3, 5, 64, 1);  // 1:15, ..., 64%, rank "A"
#pragma once
#include <cstdint>

class CSound;

// Where the next line goes: its y and the frames before it shows.
struct ResultCursor {
    int32_t y = 96;
    int32_t wait = 90;  // 60 x 1.5
};

// The label (small font, left at W - 192, sounding `sound` when shown) and
// the value (large font, ending at W - 16, 16 higher) of one line, both
// shown after cursor.wait frames and kept; then y += 33, wait += 30.
void AddResultLine(ResultCursor& cursor, const char* label, CSound* sound, const char* value);

// time in seconds; accuracy 0..100; rank 0 "S", 1 "A", 2 "B", 3 "C", else "D".
void ShowResultScreen(int32_t time, int32_t kills, int32_t deaths, int32_t chainKills, int32_t accuracy,
                      int32_t rank);
