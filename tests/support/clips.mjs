// Small real camera clips for footage tests, made by ffmpeg from its lavfi sources:
// H.264 video with AAC sound, in MP4 or QuickTime, with or without a recorded capture
// time, the movie box at the end (as cameras write it) or at the front.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const ffmpegAvailable = spawnSync('ffmpeg', ['-version']).status === 0;

// makeClip(file, options) writes the clip and answers its path.
//   seconds       length (default 1)
//   captured      ISO text written as the movie header's creation time (UTC, "…Z");
//                 absent: no creation time, so the header holds 0 (1904)
//   version1      a 2,000,000,000 timescale, which makes ffmpeg write a 64-bit (version 1)
//                 movie header; needs seconds >= 3 to overflow 32 bits
//   faststart     move the movie box to the front
//   modified      a Date or ISO text set as the file's modification time
//   size          frame size, default 160x120
export function makeClip(file, options = {}) {
  const seconds = options.seconds ?? 1;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const args = ['-loglevel', 'error',
    '-f', 'lavfi', '-i', `testsrc2=duration=${seconds}:size=${options.size || '160x120'}:rate=10`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '32k',
    '-shortest', '-threads', '1', '-fflags', '+bitexact'];
  if (options.captured) args.push('-metadata', `creation_time=${options.captured}`);
  if (options.version1) args.push('-movie_timescale', '2000000000');
  if (options.faststart) args.push('-movflags', '+faststart');
  if (/\.mov$/i.test(file)) args.push('-f', 'mov');
  else args.push('-f', 'mp4');
  args.push('-y', file);
  const r = spawnSync('ffmpeg', args, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('ffmpeg could not make ' + file + ': ' + r.stderr);
  if (options.modified) {
    const when = options.modified instanceof Date ? options.modified : new Date(options.modified);
    fs.utimesSync(file, when, when);
  }
  return file;
}
