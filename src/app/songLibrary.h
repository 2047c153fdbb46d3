// What the library screens (song lists, song information, song removal) share about one song: loading an
// arrangement in full, the road from a click on a list row to the playing panel, whether a song is in play
// (its files are then still needed) and telling every screen that the local songs changed.
// Application loop thread only; the loads block on the database.
#pragma once

#include "arrangement.h"
#include "arrangementSimple.h"
#include "widgets/stackView.h"

// The arrangement with its song package, slots and pages; empty when it is not stored.
ClsPointer<ClsArrangement> LoadFullArrangement(long long idArrangement);
// The song's default arrangement in full; empty when the song has none stored.
ClsPointer<ClsArrangement> LoadDefaultArrangement(long long idSong);

// A click on a downloaded song or arrangement: when every track file is on disk the arrangement goes to
// the playing panel (when there is one and it takes it) and the main window slides to it; when files are
// missing the song is stored as not downloaded, every screen is told and the user is asked to download it
// again. False when the arrangement could not be loaded or files are missing.
bool PlayFromLibrary(const ClsPointer<ClsArrangementSimple>& arrangement);
// The same road for an arrangement in memory: missing is the message for missing track files, and listed
// (when given) is a light record of the song that a list shows, marked not downloaded with the stored one.
bool PlayArrangement(ClsPointer<ClsArrangement>& arrangement, const char* missing, ClsSongSimple* listed = nullptr);

// Whether the song is in play: the arrangement player plays, pauses or shows, and the song is the current
// arrangement's or one in the playing list. Such a song's files must stay.
bool IsSongInPlay(long long idSong);
// Whether the playing list lines the song up, whatever the player does: it will be played from there.
bool IsSongInPlayingList(long long idSong);

// A song whose default arrangement the server replaced has two stored until its package is downloaded
// again. A list of songs shows each song once: by the default arrangement that plays (it has slots), else
// by the newest. The list keeps its order otherwise.
void KeepOneDefaultPerSong(ClsArrangementSimpleList& list);

// Tells every data-manager target that local songs changed, so every list rebuilds.
void AnnounceSongChange();

// The stack view the screen sits in, or null.
ClsStackView* ParentStack(const ClsView& view);
// The main window content's own stack, over which sheets and choosers pop up, or null before it exists.
ClsStackView* MainStack();

// A screen kept as a member of another gets its first handle only when its owner shows it, yet the
// controls of its rows need it as their callback target before then: such a screen is given an uncounted
// handle of its own (a heap-made screen must have been given its counted one already).
void EnsureHandle(ClsView& view);
