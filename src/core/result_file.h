#pragma once
// The program's result file, saida.txt.

#include "core/result_sink.h"

// saida.txt on channel 6, in the bytes of result_lines.h: connected for writing by header(),
// written through the channel's buffer, and written out and disconnected by close().
result_sink& saida_file();
