// Saving a PNG through the window: one save_png call while its base64 fits the bridge's 4 Mi characters of
// arguments with room to spare, otherwise save_png_begin, pieces of 2 Mi characters in order, save_png_end.

import { invoke } from '../bridge.js';

// A multiple of 4, so every piece is whole base64 and its bytes start where the last piece's ended.
export var PICTURE_PIECE_CHARS = 2 * 1024 * 1024;

// Resolves with the host's answer ({path, bytes} or {cancelled: true}); onPiece(sent, total) after each piece.
export async function savePicture(b64, bytes, name, onPiece) {
  if (b64.length <= PICTURE_PIECE_CHARS) return invoke('save_png', { base64: b64, suggestedName: name });
  var begun = await invoke('save_png_begin', { bytes: bytes, suggestedName: name });
  for (var at = 0; at < b64.length; at += PICTURE_PIECE_CHARS) {
    await invoke('save_png_piece', {
      token: begun.token,
      offset: (at / 4) * 3,
      base64: b64.slice(at, at + PICTURE_PIECE_CHARS),
    });
    if (onPiece) onPiece(Math.min(at + PICTURE_PIECE_CHARS, b64.length), b64.length);
  }
  return invoke('save_png_end', { token: begun.token });
}
