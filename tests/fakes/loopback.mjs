// Puts a fake's HTTP server on 127.0.0.1, on a port the system picks. The answer's
// close() also ends connections a client kept open, so a test's end never waits on an
// idle keep-alive socket.
//
//   const { port, close } = await listenOnLoopback(server);
export async function listenOnLoopback(server) {
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
}
