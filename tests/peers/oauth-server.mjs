// The authorization and token server of the sign-in tests: oauth2-mock-server on 127.0.0.1 and a free
// port, printed as "listening <port>". It checks PKCE itself (a wrong code_verifier fails the token
// request); a code exchange without a scope is granted the scope of its authorization, as Google does.
// The browser step may add "test_user" to the authorization URL: the ID token of that code then names
// that user, as a provider names the account the person chose.
import { OAuth2Server } from 'oauth2-mock-server';

const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

const userOfCode = new Map();
const scopeOfCode = new Map();
server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
  const user = req.query.test_user;
  const code = redirect.url.searchParams.get('code');
  if (typeof user === 'string' && code) userOfCode.set(code, user);
  if (typeof req.query.scope === 'string' && code) scopeOfCode.set(code, req.query.scope);
});
// Like Google, grant the scope the authorization asked for when the code exchange names none.
server.service.on('beforeResponse', (response, req) => {
  const code = req.body && req.body.code;
  if (code && !req.body.scope && scopeOfCode.has(code)) response.body.scope = scopeOfCode.get(code);
});
server.service.on('beforeTokenSigning', (token, req) => {
  const user = req.body && userOfCode.get(req.body.code);
  if (user) token.payload.preferred_username = user;
});

await server.start(0, '127.0.0.1');
console.log(`listening ${server.address().port}`);
process.stdin.resume();
process.stdin.on('end', async () => {
  await server.stop();
  process.exit(0);
});
