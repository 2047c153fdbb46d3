// Musical keys and chords in lyric texts. Chords stand inside "[" and "]"; stored lyrics hold every note
// name of a chord as '%' and one hexadecimal digit of its semitone code (1 A, 2 A#/Bb, ... 12 G#/Ab), so a
// song can be shown in any key: the names are put back, transposed and spelled with sharps or flats, only
// for display. Free functions; any thread; none blocks or keeps state.
#pragma once

#include "string2.h"

// The code of the note name at the start of note: the letter A-G, then '#' adds one and 'b' takes one
// ("Ab" is 12). Only the first two characters count. A null text or a first character outside A-G
// asserts and counts as 0.
int noteToCode(const char* note);
// The name of code reduced into 1..12 (13 is A, 0 is Ab or G#), with sharps or with flats.
ClsString codeToNote(int code, bool sharps);
// Every note name in chord (a letter A-G with at most one '#' or 'b' after it) becomes its code form;
// everything else, including a '#' or 'b' that follows no letter (the flat in "C7b5"), is copied.
ClsString chordToCode(const ClsString& chord);
// Every code in chord becomes the name of the note transposed by the given semitones. A '%' that is not
// followed by a code digit is copied as it stands.
ClsString codeToChord(const ClsString& chord, int transpose, bool sharps);
// Is the key (a note name, 'm' after it for minor) written with sharps? False for an empty key.
bool keyToSharp(const ClsString& key);
// Is the key, transposed by the given semitones, written with sharps? Untransposed (or by whole octaves)
// the key keeps its own spelling, as keyToSharp has it; otherwise the key it becomes is named as its key
// signature has it: flats for Bb, Db, Eb, F and Ab major and for Bb, C, D, Eb, F and G minor, sharps for
// the others (F# major rather than Gb, whose fourth would be Cb).
bool transposedKeyToSharp(const ClsString& key, int transpose);

// The lyric text without its chords: each "[" up to the next "]" inclusive is dropped. A "]" without a
// "[" before it is ordinary text, as is a "[" that no "]" follows.
ClsString stripChords(const ClsString& text);
// Each chord of the text (a "[" up to the next "]") through chordToCode; the rest is copied.
ClsString chordsToCodes(const ClsString& text);
// Each chord of the text through codeToChord without transposition.
ClsString codesToChords(const ClsString& text, bool sharps);
