// The files of a recording as the main window looks after them: whether the record folder has the room a
// recording needs before a file is made, and the removal of files the recording wrote no picture into (a
// disk that filled up, a start that got no picture), so that no empty file is left behind.
#pragma once

#include <string>

// The record folder's file system has at least the room below which a recording stops (false when that
// cannot be told).
bool RecordFolderHasRoom(const std::wstring& folder);

// Whether an MP4 file holds media data: a media data box with something in it.
bool Mp4HoldsMedia(const std::wstring& path);

// Removes the recording's first file and the files it rolled over to when they hold no media data.
void RemoveEmptyRecordings(const std::wstring& firstPath);
