#pragma once
// The instruction sets the search comes in, and which of them runs here.

// Every path gives the same answers.
enum class SearchPath { portable, avx2 };

// Whether this processor (and its operating system) runs the path.
bool search_path_supported(SearchPath path);
// The supported path that measured fastest.
SearchPath search_path_best();
const char* search_path_name(SearchPath path);
