/*
 * Lets GIO read a FileStream through a stream type of its own: the factory moves the FileStream to
 * the heap, each read advances a position kept in the object, and finalization deletes it.
 */
#include "shell/file_input_stream.h"

#include <new>
#include <utility>

namespace kelvarin::shell {

namespace {

// parent must stay first, because GObject casts between this struct and GInputStream by address.
struct KelvarinFileInputStream {
  GInputStream parent;
  FileStream* stream;
  std::uint64_t position;
};

struct KelvarinFileInputStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(KelvarinFileInputStream, kelvarin_file_input_stream, G_TYPE_INPUT_STREAM)

gssize read_fn(GInputStream* base, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<KelvarinFileInputStream*>(base);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  const auto n = read_stream(*self->stream, self->position, static_cast<std::uint8_t*>(buffer), count);
  if (!n) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, n.error().c_str());
    return -1;
  }
  // A first read of 4096 bytes makes the next start at 4096; a count of 0 tells GIO the stream has
  // ended.
  self->position += n.value();
  return static_cast<gssize>(n.value());
}

void finalize(GObject* object) {
  delete reinterpret_cast<KelvarinFileInputStream*>(object)->stream;
  G_OBJECT_CLASS(kelvarin_file_input_stream_parent_class)->finalize(object);
}

void kelvarin_file_input_stream_class_init(KelvarinFileInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_fn;
}

void kelvarin_file_input_stream_init(KelvarinFileInputStream* self) {
  self->stream = nullptr;
  self->position = 0;
}

}  // namespace

GInputStream* file_input_stream_new(FileStream stream) {
  auto* self =
      static_cast<KelvarinFileInputStream*>(g_object_new(kelvarin_file_input_stream_get_type(), nullptr));
  // The init function left this null and read_fn dereferences it unchecked, so it is set before
  // the object is handed out.
  self->stream = new FileStream(std::move(stream));
  return G_INPUT_STREAM(self);
}

}  // namespace kelvarin::shell
