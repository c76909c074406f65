// A second test reporter: repeats each failure, with its error, after the whole run, so that the
// last lines of a failing run say what failed.
export default async function* failureDigest(source) {
  const failures = [];
  for await (const event of source) {
    if (event.type !== 'test:fail') continue;
    const error = event.data.details?.error;
    // Suites fail when a test inside them did; the test's own entry says why.
    if (error?.failureType === 'subtestsFailed') continue;
    const cause = error?.cause ?? error;
    failures.push(`${event.data.name}\n${cause?.message ?? String(cause)}`);
  }
  if (failures.length === 0) return;
  yield `\nfailed (${failures.length}):\n`;
  for (const failure of failures) yield `--- ${failure}\n`;
}
